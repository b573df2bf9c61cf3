flat out vec4 vertexColor;

void main() {
    vec3 position = texel0(gl_VertexID * 2).xyz;
    vec4 color = texel0(gl_VertexID * 2 + 1);
    mat4 model = instanceModel(gl_InstanceID);
    gl_Position = openGLClip(frame.projection * frame.view * model * vec4(position, 1.0));
    // Tank meshes are grey and white factors; the instance tint gives them their team colour.
    vertexColor = color * instanceColor(gl_InstanceID);
}
