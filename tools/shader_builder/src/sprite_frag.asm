ps_3_0
// The texture tinted by the sprite's colour and alpha.
// $constant tex s0 sampler2D
// $constant gain c0 float4
dcl_texcoord0 v0.xy
dcl_2d s0
texld r0, v0, s0
mul oC0, r0, c0
