ps_3_0
// The texture as it is.
// $constant tex s0 sampler2D
dcl_texcoord0 v0.xy
dcl_2d s0
texld r0, v0, s0
mov oC0, r0
