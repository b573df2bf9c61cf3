flat out vec4 vertexColor;

void main() {
    // Six vertices per segment quad, two triangles in strip order (0 1 2, 2 1 3), all in one
    // draw: a software rasteriser's per-instance set-up would otherwise cost more than the
    // few pixels of a thin line.
    int quad = gl_VertexID / 6;
    int cornerIndex = gl_VertexID - quad * 6;
    cornerIndex = cornerIndex < 3 ? cornerIndex : (cornerIndex == 3 ? 2 : (cornerIndex == 4 ? 1 : 3));
    uint count = max(segmentCount, 1u);
    int segment = int(uint(quad) % count);
    int object = int(uint(quad) / count);
    vec3 start = texel0(segment * 3).xyz;
    vec3 end = texel0(segment * 3 + 1).xyz;
    vec4 color = texel0(segment * 3 + 2);
    mat4 modelView = frame.view * instanceModel(object);
    vertexColor = color * instanceColor(object);

    // Moving a point along its sight line toward the eye keeps its pixel and lowers its depth:
    // the edge wins against the face it outlines without shifting on screen.
    float pull = 1.0 - frame.depthPull;
    vec4 viewStart = modelView * vec4(start, 1.0);
    vec4 viewEnd = modelView * vec4(end, 1.0);
    viewStart.xyz *= pull;
    viewEnd.xyz *= pull;
    vec4 a = frame.projection * viewStart;
    vec4 b = frame.projection * viewEnd;

    // Clip depth is 0 at the near plane; a segment reaching behind the eye is cut there first,
    // or its projection would flip across the screen.
    if (a.z < 0.0 && b.z < 0.0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    if (a.z < 0.0) a = mix(a, b, a.z / (a.z - b.z));
    if (b.z < 0.0) b = mix(b, a, b.z / (b.z - a.z));

    vec2 halfViewport = frame.viewportSize * 0.5;
    vec2 screenA = a.xy / a.w * halfViewport;
    vec2 screenB = b.xy / b.w * halfViewport;
    vec2 along = screenB - screenA;
    float span = length(along);
    along = span > 1e-6 ? along / span : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    float halfWidth = frame.lineWidth * 0.5;

    // Corners in strip order: start right, start left, end right, end left. The quad reaches
    // half a width past each end so the edges of an outline meet without notches.
    bool atEnd = cornerIndex >= 2;
    float side = (cornerIndex & 1) == 0 ? -1.0 : 1.0;
    vec4 corner = atEnd ? b : a;
    vec2 offset = across * side * halfWidth + along * (atEnd ? halfWidth : -halfWidth);
    corner.xy += offset / halfViewport * corner.w;
    gl_Position = openGLClip(corner);
}
