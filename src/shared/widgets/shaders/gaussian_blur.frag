#version 440

// One direction of a Gaussian blur: 31 taps `texelStep` apart (one texel along x or y), weighed
// with the standard deviation `deviation` (in texels).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 texelStep;
    float deviation;
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    float sigma = max(deviation, 0.01);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int i = -15; i <= 15; ++i) {
        float offset = float(i);
        float weight = exp(-(offset * offset) / (2.0 * sigma * sigma));
        sum += texture(source, qt_TexCoord0 + texelStep * offset) * weight;
        weights += weight;
    }
    fragColor = sum / weights * qt_Opacity;
}
