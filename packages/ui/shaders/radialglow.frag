#version 440
// An elliptical glow: `color` at the centre fading linearly to transparent at the ellipse.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
    vec2 itemSize;
    vec2 centre;    // in pixels
    vec2 radii;     // horizontal and vertical reach, in pixels
};

void main()
{
    vec2 p = (qt_TexCoord0 * itemSize - centre) / max(radii, vec2(1.0));
    float t = clamp(length(p), 0.0, 1.0);
    vec4 c = vec4(color.rgb, 1.0) * (color.a * (1.0 - t) * qt_Opacity);
    // A faint glow spans few colour steps; a little noise hides the rings between them.
    float noise = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
    c.rgb = clamp(c.rgb + vec3(noise / 255.0), vec3(0.0), vec3(c.a));
    fragColor = c;
}
