out vec3 skyRay;
out vec2 starOffset;
flat out float skyGlow;
flat out float starTwinkle;

// A star's patch reaches this far from its centre, in grid cells: past the 0.12 of its disc.
const float starReach = 0.15;

void main() {
    // The horizon's slow breathing is the same for every pixel of the frame.
    skyGlow = 0.2 + 0.03 * sin(sky.time * 0.7);
    if (gl_VertexID < 3) {
        // One triangle over the whole viewport: (-1,-1), (3,-1), (-1,3).
        vec2 position = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
        // The sight line between the near and far planes. Unprojecting a plane of constant
        // depth gives points of constant w, so the line's vector is affine across the screen:
        // worked out at the corners and interpolated, it is the vector each pixel would compute.
        vec4 nearPoint = sky.inverseViewProjection * vec4(position, 0.0, 1.0);
        vec4 farPoint = sky.inverseViewProjection * vec4(position, 1.0, 1.0);
        skyRay = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
        starOffset = vec2(1.0e3);
        starTwinkle = 0.0;
        // On the far plane: drawn after the scene's faces with a less-or-equal depth test, the
        // sky fills only what no face covers.
        gl_Position = vec4(position, 1.0, 1.0);
        return;
    }
    // Then six vertices per star: a small patch of the sky around it, two triangles in strip
    // order. Each star record is one texel: its centre on the grid and its chance.
    int index = gl_VertexID - 3;
    int star = index / 6;
    int corner = index - star * 6;
    corner = corner < 3 ? corner : (corner == 3 ? 2 : (corner == 4 ? 1 : 3));
    vec4 record = texel0(star);
    float chance = record.z;
    starOffset = vec2((corner & 1) == 0 ? -starReach : starReach,
                      corner < 2 ? -starReach : starReach);
    // The grid runs 40 cells a radian in azimuth and in the arcsine of the elevation.
    vec2 angles = (record.xy + starOffset) / 40.0;
    vec3 direction = vec3(cos(angles.y) * sin(angles.x), sin(angles.y),
                          -cos(angles.y) * cos(angles.x));
    skyRay = direction;
    starTwinkle = 0.65 + 0.35 * sin(sky.time * (1.0 + chance * 3.0) + chance * 60.0);
    vec4 clip = inverse(sky.inverseViewProjection) * vec4(direction, 1.0);
    gl_Position = vec4(clip.xy, clip.w, clip.w);
}
