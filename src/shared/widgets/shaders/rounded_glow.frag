#version 440

// A soft glow around a rounded rectangle: the item is the rectangle grown by `glowRadius` on
// every side; the glow has `color` along the rectangle's edge (`radius` rounds its corners) and
// fades out over `glowRadius` pixels.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    float glowRadius;
    float radius;
    vec4 color;
};

void main()
{
    vec2 point = (qt_TexCoord0 - vec2(0.5)) * itemSize;
    vec2 corner = abs(point) - (itemSize * 0.5 - vec2(glowRadius + radius));
    float distance = length(max(corner, 0.0)) + min(max(corner.x, corner.y), 0.0) - radius;
    float fade = 1.0 - clamp(distance / max(glowRadius, 0.001), 0.0, 1.0);
    fragColor = color * (fade * fade * qt_Opacity);
}
