#version 440
// A two-stop linear gradient at a CSS angle (0 = upwards, 90 = to the right), clipped to a
// rounded rectangle. Colours arrive premultiplied.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 from;
    vec4 to;
    vec2 itemSize;
    vec2 stops;      // where `from` ends and `to` begins, as fractions of the gradient line
    float angle;     // degrees
    float radius;    // corner radius of the clip, in pixels
};

float roundedBox(vec2 p, vec2 halfSize, float r)
{
    vec2 q = abs(p) - halfSize + vec2(r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main()
{
    float a = radians(angle);
    vec2 dir = vec2(sin(a), -cos(a));
    // CSS sizes the gradient line so that the corners get the end colours.
    float len = abs(itemSize.x * dir.x) + abs(itemSize.y * dir.y);
    vec2 half_ = itemSize * 0.5;
    vec2 p = qt_TexCoord0 * itemSize - half_;
    float t = dot(p, dir) / max(len, 1.0) + 0.5;
    float k = clamp((t - stops.x) / max(stops.y - stops.x, 0.0001), 0.0, 1.0);
    vec4 c = mix(from, to, k);
    float r = min(radius, min(half_.x, half_.y));
    float inside = 1.0 - smoothstep(-0.5, 0.5, roundedBox(p, half_, r));
    fragColor = c * (inside * qt_Opacity);
}
