// A slow wave over the screen, tinted by u_color, its pace set by u_speed.
// u_time is the effect's running time in seconds, as the player gives it.
vec4 vornakelEffect(vec2 uv) {
  vec2 centered = uv - vec2(0.5);
  float radius = length(centered);
  float wave = 0.5 + 0.5 * sin(radius * 18.0 - u_time * u_speed * 3.0);
  float edge = smoothstep(0.25, 0.75, radius);
  return vec4(u_color, edge * wave * 0.45);
}
