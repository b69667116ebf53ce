#version 440
// A blurred rounded rectangle: the shadow of a box, computed analytically (no texture) so that
// it costs one pass however large the blur.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;      // premultiplied later
    vec2 itemSize;   // the effect item, in pixels
    vec4 box;        // x, y, width, height of the casting box inside the item
    float radius;    // corner radius of the box
    float sigma;     // blur / 2, as a Gaussian's standard deviation
};

// Signed distance from p to a rounded box centred at the origin.
float roundedBox(vec2 p, vec2 halfSize, float r)
{
    vec2 q = abs(p) - halfSize + vec2(r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main()
{
    vec2 p = qt_TexCoord0 * itemSize;
    vec2 centre = box.xy + box.zw * 0.5;
    float r = min(radius, min(box.z, box.w) * 0.5);
    float d = roundedBox(p - centre, box.zw * 0.5, r);
    // Coverage of a Gaussian-blurred edge: a smooth step over about three deviations.
    float s = max(sigma, 0.5);
    float a = 1.0 - smoothstep(-1.6 * s, 1.6 * s, d);
    fragColor = vec4(color.rgb, 1.0) * (color.a * a * qt_Opacity);
}
