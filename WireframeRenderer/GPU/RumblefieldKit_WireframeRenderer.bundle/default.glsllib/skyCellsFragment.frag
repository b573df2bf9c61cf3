// The sky's star grid for one seed: texel (x, y) holds, for grid cell
// (x - skyCellColumnOffset, y), the chance that decides whether the cell holds a star, then the
// two values that place the star in it. Worked out on the GPU once per seed with the same
// arithmetic the sky always used, so every GPU keeps the star field it showed per pixel.
uniform float cellSeed;
out vec4 cellValues;

float hash(vec2 cell) {
    return fract(sin(dot(cell, vec2(127.1, 311.7)) + cellSeed * 0.618) * 43758.5453);
}

void main() {
    vec2 cell = floor(gl_FragCoord.xy) - vec2(float(skyCellColumnOffset), 0.0);
    cellValues = vec4(hash(cell), hash(cell + 17.0), hash(cell + 31.0), 0.0);
}
