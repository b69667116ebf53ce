#version 440
// A profile name's effect, drawn from the name's own text (the source): "gradient" fills the
// letters with a gradient at a CSS angle from `tone` to `foreground`; "glow" puts a soft shadow
// of `tone` at 40 % under the letters drawn in `tone`. Colours arrive premultiplied.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 tone;
    vec4 foreground;
    vec2 itemSize;
    vec2 texel;      // one pixel of the source, in texture coordinates
    float angle;     // degrees, for the gradient
    float mode;      // 0: gradient, 1: glow
    float blur;      // glow reach, in pixels
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    float letters = texture(source, qt_TexCoord0).a;
    if (mode < 0.5) {
        float a = radians(angle);
        vec2 dir = vec2(sin(a), -cos(a));
        vec2 p = (qt_TexCoord0 - 0.5) * itemSize;
        float half_ = 0.5 * (abs(itemSize.x * dir.x) + abs(itemSize.y * dir.y));
        float t = clamp(dot(p, dir) / max(half_ * 2.0, 1.0) + 0.5, 0.0, 1.0);
        fragColor = mix(tone, foreground, t) * letters * qt_Opacity;
        return;
    }
    // A Gaussian-like blur of the letters' coverage on two rings of taps.
    float glow = 0.0;
    float weight = 0.0;
    for (int ring = 1; ring <= 2; ++ring) {
        float r = blur * 0.5 * float(ring);
        float w = ring == 1 ? 1.0 : 0.6;
        for (int i = 0; i < 12; ++i) {
            float a = 6.2831853 * float(i) / 12.0;
            glow += w * texture(source, qt_TexCoord0 + vec2(cos(a), sin(a)) * r * texel).a;
            weight += w;
        }
    }
    glow = glow / weight;
    vec4 shadow = tone * 0.4 * glow;
    fragColor = (tone * letters + shadow * (1.0 - letters)) * qt_Opacity;
}
