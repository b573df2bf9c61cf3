in vec3 skyRay;
in vec2 starOffset;
flat in float skyGlow;
flat in float starTwinkle;
out vec4 fragmentColor;

void main() {
    vec3 direction = normalize(skyRay);
    float elevation = direction.y;

    vec3 color = sky.background.rgb * (1.0 + 0.8 * clamp(elevation, 0.0, 1.0));
    // A thin glow of the accent colour along the horizon, breathing slowly.
    float glow = exp(-abs(elevation) * 14.0) * skyGlow;
    color += sky.accent.rgb * glow;

    // Sparse stars above the horizon, placed by the match's seed, twinkling with time. Only
    // the patches drawn around the stars carry a star; elsewhere the offset is far off.
    float star = smoothstep(0.12, 0.0, length(starOffset)) * starTwinkle;
    if (elevation > 0.04) color += mix(sky.accent.rgb, vec3(1.0), 0.5) * star * 0.8;
    fragmentColor = vec4(color, 1.0);
}
