noperspective in vec3 skyRay;
flat in float skyGlow;
out vec4 fragmentColor;

float hash(vec2 cell) {
    return fract(sin(dot(cell, vec2(127.1, 311.7)) + sky.seed * 0.618) * 43758.5453);
}

void main() {
    vec3 direction = normalize(skyRay);
    float elevation = direction.y;

    vec3 color = sky.background.rgb * (1.0 + 0.8 * clamp(elevation, 0.0, 1.0));
    // A thin glow of the accent colour along the horizon, breathing slowly.
    float glow = exp(-abs(elevation) * 14.0) * skyGlow;
    color += sky.accent.rgb * glow;

    // Sparse stars above the horizon, placed by the match's seed, twinkling with time.
    if (elevation > 0.04) {
        float azimuth = atan(direction.x, -direction.z);
        vec2 grid = vec2(azimuth * 40.0, asin(elevation) * 40.0);
        vec2 cell = floor(grid);
        float chance = hash(cell);
        if (chance > 0.975) {
            vec2 centre = vec2(hash(cell + 17.0), hash(cell + 31.0)) * 0.6 + 0.2;
            float distanceToStar = length(fract(grid) - centre);
            float twinkle = 0.65 + 0.35 * sin(sky.time * (1.0 + chance * 3.0) + chance * 60.0);
            float star = smoothstep(0.12, 0.0, distanceToStar) * twinkle;
            color += mix(sky.accent.rgb, vec3(1.0), 0.5) * star * 0.8;
        }
    }
    fragmentColor = vec4(color, 1.0);
}
