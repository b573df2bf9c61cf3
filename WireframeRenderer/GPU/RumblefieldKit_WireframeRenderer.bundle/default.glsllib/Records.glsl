// Shared by every function of the library; the loader puts it after the version line.
//
// Records arrive through texture buffers as RGBA32F texels (16 bytes):
//   FaceVertex      2 texels  position.xyz (w padding), color
//   EdgeSegment     3 texels  start.xyz, end.xyz, color
//   ObjectInstance  5 texels  model columns 0..3, color
// The renderer binds a block's buffer at unit 0 or 1 and gives the block's first texel.

uniform samplerBuffer records0;
uniform samplerBuffer records1;
uniform int recordBase0;
uniform int recordBase1;
// Segments per object in an instanced segment draw.
uniform uint segmentCount;

layout(std140) uniform FrameUniforms {
    mat4 view;
    mat4 projection;
    vec2 viewportSize;
    float lineWidth;
    float depthPull;
} frame;

layout(std140) uniform SkyUniforms {
    mat4 inverseViewProjection;
    vec4 background;
    vec4 accent;
    float time;
    float seed;
} sky;

// The sky's star grid: 40 cells a radian of azimuth (-pi...pi) and of the elevation's arcsine
// (0...pi/2), kept in a table of this size whose column 0 is azimuth cell -skyCellColumnOffset.
const int skyCellColumns = 256;
const int skyCellRows = 64;
const int skyCellColumnOffset = 128;

vec4 texel0(int index) { return texelFetch(records0, recordBase0 + index); }
vec4 texel1(int index) { return texelFetch(records1, recordBase1 + index); }

mat4 instanceModel(int instance) {
    int base = instance * 5;
    return mat4(texel1(base), texel1(base + 1), texel1(base + 2), texel1(base + 3));
}

vec4 instanceColor(int instance) { return texel1(instance * 5 + 4); }

// The renderer's projections put clip depth in 0...w; OpenGL clips depth to -w...w.
vec4 openGLClip(vec4 clip) {
    clip.z = 2.0 * clip.z - clip.w;
    return clip;
}
