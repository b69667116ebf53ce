#version 440
// Frosted glass: a Gaussian blur of what lies behind, optionally more saturated, clipped to a
// rounded rectangle. The source arrives already scaled down, so a 5 x 5 grid of bilinear taps
// (each tap averaging four texels) covers about three deviations on every side.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    vec2 texelStep;   // one tap step in texture coordinates
    float radius;     // corner radius of the clip, in pixels
    float saturation; // 1 keeps the colours
};
layout(binding = 1) uniform sampler2D source;

float roundedBox(vec2 p, vec2 halfSize, float r)
{
    vec2 q = abs(p) - halfSize + vec2(r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main()
{
    // Binomial weights 1 4 6 4 1 for the 5 taps on each axis.
    const float w[5] = float[5](0.0625, 0.25, 0.375, 0.25, 0.0625);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            vec2 offset = vec2(float(i - 2), float(j - 2)) * texelStep;
            sum += texture(source, clamp(qt_TexCoord0 + offset, vec2(0.0), vec2(1.0)))
                   * (w[i] * w[j]);
        }
    }
    if (saturation != 1.0) {
        float grey = dot(sum.rgb, vec3(0.2126, 0.7152, 0.0722));
        sum.rgb = clamp(mix(vec3(grey), sum.rgb, saturation), vec3(0.0), vec3(sum.a));
    }
    vec2 half_ = itemSize * 0.5;
    float r = min(radius, min(half_.x, half_.y));
    float d = roundedBox(qt_TexCoord0 * itemSize - half_, half_, r);
    float inside = 1.0 - smoothstep(-0.5, 0.5, d);
    fragColor = sum * (inside * qt_Opacity);
}
