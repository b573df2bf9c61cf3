noperspective out vec3 skyRay;
flat out float skyGlow;

void main() {
    // One triangle over the whole viewport: (-1,-1), (3,-1), (-1,3).
    vec2 position = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    // The sight line between the near and far planes. Unprojecting a plane of constant depth
    // gives points of constant w, so the line's vector is affine across the screen: worked
    // out at the corners and interpolated, it is the same vector each pixel would compute,
    // without two matrix products and two divisions per pixel.
    vec4 nearPoint = sky.inverseViewProjection * vec4(position, 0.0, 1.0);
    vec4 farPoint = sky.inverseViewProjection * vec4(position, 1.0, 1.0);
    skyRay = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
    // The horizon's slow breathing is the same for every pixel of the frame.
    skyGlow = 0.2 + 0.03 * sin(sky.time * 0.7);
    // On the far plane: drawn after the scene's faces with a less-or-equal depth test, the
    // sky is shaded only where no face covers it.
    gl_Position = vec4(position, 1.0, 1.0);
}
