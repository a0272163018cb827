#version 440

// The source cut to a rectangle of the item's size with corners rounded by `radius` (pixels),
// its edge smoothed over one pixel.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    float radius;
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 point = (qt_TexCoord0 - vec2(0.5)) * itemSize;
    vec2 corner = abs(point) - (itemSize * 0.5 - vec2(radius));
    float distance = length(max(corner, 0.0)) + min(max(corner.x, corner.y), 0.0) - radius;
    float inside = clamp(0.5 - distance, 0.0, 1.0);
    fragColor = texture(source, qt_TexCoord0) * (inside * qt_Opacity);
}
