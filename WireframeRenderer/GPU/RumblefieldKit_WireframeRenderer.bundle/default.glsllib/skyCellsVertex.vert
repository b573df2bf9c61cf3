void main() {
    // One triangle over the whole cell table: (-1,-1), (3,-1), (-1,3).
    vec2 position = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(position, 0.0, 1.0);
}
