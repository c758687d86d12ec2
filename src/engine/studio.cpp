// The studio look: the scene drawn in linear light with a filmic tone curve, lit by a soft
// studio environment (spherical harmonics for diffuse light, an analytic environment for
// reflections) and a key light with a soft shadow (a shadow map filtered with contact
// hardening), per-vertex ambient occlusion from depth maps of the model seen from many
// directions, and a floor that only catches shadow.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine_internal.h"
#include "render_internal.h"

using namespace kestrum::engine_detail;

namespace {

// --- The studio environment ------------------------------------------------------------------
// World space, y up; the camera's home looks along +z, the key light stands at the front left.
// A soft box is a disc of light round `direction` whose edge lies at `edgeCos`.
struct SoftBox {
  // The direction from the model towards the box's centre, in world space. It is normalised before
  // it goes to the shader.
  float direction[3];
  // Cosine of the disc's angular radius: 0.80 is about 37 degrees, 0.95 about 18.
  float edgeCos;
  // Brightness added inside the disc, on top of the sweep.
  float light;
};
// Exactly four boxes: the shader's uBoxes and uBoxLight arrays and its loop are sized 4 to match.
constexpr SoftBox kSoftBoxes[4] = {
    {{0.0f, 1.0f, 0.0f}, 0.80f, 3.0f},       // large overhead box
    {{-0.74f, 0.42f, -0.53f}, 0.93f, 5.0f},  // front left, beside the key light
    {{0.86f, 0.33f, -0.39f}, 0.94f, 3.5f},   // right side
    {{0.15f, 0.45f, 0.88f}, 0.95f, 2.5f},    // behind: a rim on the far edges
};
// The sweep: brightness straight up, at the horizon and below (the white floor).
constexpr float kSkyTop = 0.50f;
// These three values reach the shader as #define lines printed by prepareStudio, so the CPU and
// GPU sweeps use the same numbers.
constexpr float kHorizon = 0.40f;
constexpr float kGround = 0.36f;
// The widest blur of the edges (for rough reflections), in cosine units.
constexpr float kEdgeSoftness = 0.03f;

// Matches GLSL smoothstep: 0 at or below a, 1 at or above b, and a cubic ease between. Example:
// (0, 1, 0.5) gives 0.5.
float smoothStep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// The environment's light arriving from direction d (unit), unblurred; the shader's
// `environment` is the same function.
float environmentLight(const float d[3]) {
  // Above the horizon the sweep eases from 0.40 to 0.50 over the full height. Below, it eases to
  // 0.36 within the first 0.4 of -y. Straight down gives 0.36, level gives 0.40, straight up gives
  // 0.50.
  float c = d[1] > 0.0f ? kHorizon + (kSkyTop - kHorizon) * smoothStep(0.0f, 1.0f, d[1])
                        : kHorizon + (kGround - kHorizon) * smoothStep(0.0f, 0.4f, -d[1]);
  // Each box adds its light across a band kEdgeSoftness wide either side of its edge. Straight up
  // lies well inside the overhead box, so it gets 0.50 + 3.0 = 3.5.
  for (const SoftBox& b : kSoftBoxes) {
    const float k = d[0] * b.direction[0] + d[1] * b.direction[1] + d[2] * b.direction[2];
    c += b.light * smoothStep(b.edgeCos - kEdgeSoftness, b.edgeCos + kEdgeSoftness, k);
  }
  return c;
}

// Normalises in place.
void normalise(float v[3]) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) v[i] /= l;
}

// Directions spread evenly over the sphere (a Fibonacci spiral).
void sphereDirection(int i, int count, float out[3]) {
  // The golden angle in radians turns each point from the last, so no two points share a meridian.
  const float golden = 2.39996323f;
  // Heights are spaced evenly, offset by half a step so that neither pole is sampled. With 64
  // points the first sits at y = 1 − 1/64.
  const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(count);
  // max guards against a tiny negative from rounding near the poles.
  const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
  out[0] = std::cos(golden * float(i)) * r;
  out[1] = y;
  out[2] = std::sin(golden * float(i)) * r;
}

// The environment's diffuse light as nine spherical-harmonic terms, ready for the shader's
// `irradiance` (a surface facing a uniform environment of 1 gets 1).
std::array<float, 9> environmentHarmonics() {
  // A numerical integral over the sphere. The spiral points cover roughly equal areas, so each
  // sample weighs 4π / 8192.
  constexpr int kSamples = 8192;
  double c[9] = {};
  for (int i = 0; i < kSamples; ++i) {
    float d[3];
    sphereDirection(i, kSamples, d);
    const double l = environmentLight(d);
    const double x = d[0], y = d[1], z = d[2];
    // The real spherical-harmonic basis for bands 0 to 2. It is ordered to match the shader's
    // `irradiance`: index 1 goes with y, 2 with z, 3 with x, and so on.
    const double basis[9] = {0.282095,
                             0.488603 * y,
                             0.488603 * z,
                             0.488603 * x,
                             1.092548 * x * y,
                             1.092548 * y * z,
                             0.315392 * (3 * z * z - 1),
                             1.092548 * x * z,
                             0.546274 * (x * x - y * y)};
    for (int k = 0; k < 9; ++k) c[k] += l * basis[k] * (4.0 * kPi / kSamples);
  }
  // Cosine-lobe convolution (pi, 2pi/3, pi/4 per band) over pi, with the basis constants
  // folded in so that the shader evaluates plain polynomials.
  const double band[9] = {1.0, 2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 0.25, 0.25, 0.25, 0.25, 0.25};
  const double constant[9] = {0.282095, 0.488603, 0.488603, 0.488603, 1.092548,
                              1.092548, 0.315392, 1.092548, 0.546274};
  std::array<float, 9> out{};
  // Check with a uniform environment of 1: c[0] = 0.282095 · 4π ≈ 3.545, and 3.545 · 1 · 0.282095
  // ≈ 1.0. The other terms integrate to about 0, so `irradiance` returns 1 for every normal.
  for (int k = 0; k < 9; ++k) out[k] = float(c[k] * band[k] * constant[k]);
  return out;
}

// --- Shaders -----------------------------------------------------------------------------------
const char* kDepthVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uMatrix;
void main() { gl_Position = uMatrix * vec4(aPosition, 1.0); }
)";
// Writes no colour; the depth pass only needs the depth the rasteriser writes, and its targets
// have no colour buffer.
const char* kDepthFragmentShader = R"(#version 330 core
void main() {}
)";

// Soft shadow from the key light's shadow map: a blocker search, then a filter whose width grows
// with the distance between blocker and receiver, so the shadow is sharp where things touch.
const char* kShadowFunctions = R"(
uniform sampler2DShadow uShadowCompare;
uniform sampler2D uShadowDepth;
uniform bool uShadowOn;
uniform float uShadowSearch;   // blocker search radius, texture units
uniform float uShadowSpread;   // penumbra width, texture units per unit of depth difference
uniform float uShadowTexel;
const vec2 kDisc[16] = vec2[](
    vec2(-0.942, -0.399), vec2(0.946, -0.769), vec2(-0.094, -0.929), vec2(0.345, 0.294),
    vec2(-0.916, 0.458), vec2(-0.815, -0.879), vec2(-0.383, 0.277), vec2(0.975, 0.756),
    vec2(0.443, -0.975), vec2(0.537, -0.474), vec2(-0.265, -0.419), vec2(0.792, 0.191),
    vec2(-0.242, 0.997), vec2(-0.814, 0.914), vec2(0.200, 0.786), vec2(0.144, -0.141));
mat2 discTurn() {
  // A 4 x 4 ordered pattern of turns: a fine, even grain that anti-aliasing averages away.
  ivec2 q = ivec2(gl_FragCoord.xy) & 3;
  int bayer[16] = int[](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);
  float a = 6.2831853 * (float(bayer[q.y * 4 + q.x]) + 0.5) / 16.0;
  return mat2(cos(a), sin(a), -sin(a), cos(a));
}
float shadowVisibility(vec3 sc, float bias) {
  if (!uShadowOn || sc.x <= 0.0 || sc.x >= 1.0 || sc.y <= 0.0 || sc.y >= 1.0) return 1.0;
  mat2 turn = discTurn();
  float ref = min(sc.z, 1.0) - bias;
  float sum = 0.0, found = 0.0;
  for (int i = 0; i < 12; ++i) {
    float d = texture(uShadowDepth, sc.xy + turn * kDisc[i] * uShadowSearch).r;
    if (d < ref) { sum += d; found += 1.0; }
  }
  if (found == 0.0) return 1.0;
  float width = clamp((ref - sum / found) * uShadowSpread, 1.5 * uShadowTexel, uShadowSearch);
  float lit = 0.0;
  for (int i = 0; i < 16; ++i) lit += texture(uShadowCompare, vec3(sc.xy + turn * kDisc[i] * width, ref));
  return lit / 16.0;
}
)";

// The vertex arrays from meshVertexArray are drawn with this shader, so their attributes must sit
// at locations 0 to 4. Location 5, the occlusion, is bound at link time and filled by
// bindOcclusion. vShadow is the world position in the shadow map's texture space.
const char* kStudioVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec2 aUv2;
layout(location = 5) in float aOcclusion;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
uniform mat4 uShadowMatrix;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColour;
out vec2 vUv;
out vec2 vUv2;
out float vOcclusion;
out vec3 vShadow;
void main() {
  vec4 w = uModel * vec4(aPosition, 1.0);
  vWorld = w.xyz;
  vNormal = uNormalMatrix * aNormal;
  vColour = aColour;
  vUv = aUv;
  vUv2 = aUv2;
  vOcclusion = aOcclusion;
  vShadow = (uShadowMatrix * w).xyz;
  gl_Position = uViewProjection * w;
}
)";

// `#version` must open the source, so prepareStudio puts the #define block for the sweep values
// between this head and the shadow functions.
const char* kStudioFragmentHead = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColour;
in vec2 vUv;
in vec2 vUv2;
in float vOcclusion;
in vec3 vShadow;
uniform sampler2D uLayer0;
uniform sampler2D uLayer1;
uniform int uType;
uniform int uMaterial;
uniform bool uLighting;
uniform bool uOpaque;
uniform vec4 uDiffuse;
uniform vec4 uEmissive;
uniform vec4 uGlobal;
uniform vec3 uEye;
uniform vec3 uSH[9];
uniform float uEnvironment;
uniform vec3 uKeyPosition;
uniform vec3 uKeyColour;
uniform float uKeyRadius;
uniform float uKeyGain;
uniform float uFloorY;
uniform float uSceneRadius;
uniform vec4 uBoxes[4];
uniform float uBoxLight[4];
out vec4 fragColour;
)";

// In `environment`, the names kHorizonValue, kSkyTopValue and kGroundValue are pasted into the
// GLSL as text. The #define block supplies their values, so this sweep uses the constants of
// environmentLight. The 0.03 matches kEdgeSoftness. `blur` widens the edges, and the 0.03 / e
// factor scales each box down by the same ratio.
const char* kStudioFragmentBody = R"(
vec3 toLinear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
}
vec3 toSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}
// A filmic curve (the usual rational fit): a gentle toe, a soft shoulder to white.
vec3 filmic(vec3 x) {
  return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
vec3 irradiance(vec3 n) {
  return max(uSH[0] + uSH[1] * n.y + uSH[2] * n.z + uSH[3] * n.x + uSH[4] * n.x * n.y +
             uSH[5] * n.y * n.z + uSH[6] * (3.0 * n.z * n.z - 1.0) + uSH[7] * n.x * n.z +
             uSH[8] * (n.x * n.x - n.y * n.y), vec3(0.0));
}
// The environment seen in direction d; `blur` widens the soft boxes' edges for rough surfaces.
float environment(vec3 d, float blur) {
  float c = d.y > 0.0 ? mix()"
                                  "kHorizonValue"
                                  R"(, )"
                                  "kSkyTopValue"
                                  R"(, smoothstep(0.0, 1.0, d.y))
                      : mix()"
                                  "kHorizonValue"
                                  R"(, )"
                                  "kGroundValue"
                                  R"(, smoothstep(0.0, 0.4, -d.y));
  for (int i = 0; i < 4; ++i) {
    float e = 0.03 + blur;
    c += uBoxLight[i] * smoothstep(uBoxes[i].w - e, uBoxes[i].w + e, dot(d, uBoxes[i].xyz)) *
         (0.03 / e);
  }
  return c;
}
void main() {
  vec4 texel;
  bool reflective = uMaterial == 4 || uMaterial == 6 || uMaterial == 7;
  if (uType == 10) {
    // A sphere-mapped picture: its average colour is the surface's own colour here.
    texel = textureLod(uLayer0, vec2(0.5), 14.0);
    texel.rgb *= texel.rgb;  // the picture's highlights lighten the average; the stuff is darker
  } else {
    texel = texture(uLayer0, vUv);
    if (uType == 9) {
      texel.rgb = clamp(texel.rgb + texture(uLayer1, vUv2).rgb - vec3(128.0 / 255.0), 0.0, 1.0);
    }
  }
  vec4 base = texel * vColour * uDiffuse;
  if (!uLighting || min(uEmissive.r, min(uEmissive.g, uEmissive.b)) >= 0.999) {
    // Unlit, or lit to full brightness by its own light: the picture as it is.
    vec4 plain = (uLighting ? vec4(texel.rgb, texel.a * uDiffuse.a * vColour.a) : base) * uGlobal;
    if (uOpaque) plain.a = 1.0;
    fragColour = plain;
    return;
  }
  float len = length(vNormal);
  vec3 n = len > 0.0 ? vNormal / len : vec3(0.0, 1.0, 0.0);
  vec3 v = normalize(uEye - vWorld);
  if (dot(n, v) < 0.0) n = -n;
  vec3 albedo = toLinear(clamp(base.rgb + uEmissive.rgb, 0.0, 1.0));

  // Surface kinds: roughness, reflectance at normal incidence, metal, strength of the gloss.
  float rough = 0.5, f0 = 0.04, metal = 0.0, gloss = 0.6;
  if (uMaterial == 1) { rough = 0.32; gloss = 0.7; }
  else if (uMaterial == 2) { rough = 0.9; gloss = 0.15; }
  else if (uMaterial == 3) { rough = 0.35; f0 = 0.045; gloss = 0.8; }
  else if (uMaterial == 4) { rough = 0.1; f0 = 0.05; gloss = 1.0; }
  else if (uMaterial == 5) { rough = 0.05; f0 = 0.05; gloss = 1.0; }
  else if (uMaterial == 6) { rough = 0.18; metal = 1.0; gloss = 1.0; albedo = max(albedo, vec3(0.6)); }
  else if (uMaterial == 7) { rough = 0.22; metal = 1.0; gloss = 1.0; albedo = max(albedo, vec3(0.55)); }

  // Occlusion: the model's own (per vertex) and the floor's close under the model.
  float h = max(vWorld.y - uFloorY, 0.0);
  float floorShade = 1.0 - 0.35 * exp(-h / (0.04 * uSceneRadius)) * (0.5 - 0.5 * n.y);
  float ao = clamp(vOcclusion, 0.0, 1.0) * floorShade;

  vec3 toKey = uKeyPosition - vWorld;
  float dk = length(toKey);
  vec3 l = toKey / max(dk, 1e-5);
  float x = dk / uKeyRadius;
  float window = clamp(1.0 - x * x * x * x, 0.0, 1.0);
  float ndl = max(dot(n, l), 0.0);
  float bias = 0.0015 + 0.004 * (1.0 - ndl);
  vec3 key = uKeyColour * window * window * uKeyGain * shadowVisibility(vShadow, bias);

  float ndv = max(dot(n, v), 1e-3);
  vec3 F0 = mix(vec3(f0), albedo, metal);
  vec3 fresnel = F0 + (max(vec3(1.0 - rough), F0) - F0) * pow(1.0 - ndv, 5.0);
  vec3 r = reflect(-v, n);
  float specAo = clamp(ao * ao * 1.2, 0.0, 1.0);
  vec3 spec = vec3(environment(r, rough * rough * 0.6)) * uEnvironment * fresnel * specAo * gloss;
  vec3 hv = normalize(l + v);
  float shine = clamp(2.0 / max(rough * rough * rough * rough, 1e-4) - 2.0, 2.0, 4096.0);
  spec += key * fresnel * ((shine + 8.0) / 8.0) * pow(max(dot(n, hv), 0.0), shine) * ndl * gloss;
  if (uMaterial == 7) {
    // A disc's tracks split the light into a faint rainbow that shifts with the view.
    float t = 3.0 * dot(r, normalize(vec3(0.6, 0.2, 0.75))) + 2.0 * vUv.x;
    spec *= vec3(0.8) + 0.35 * cos(6.2831853 * (t + vec3(0.0, 0.33, 0.67)));
  }
  vec3 diffuse = albedo * (irradiance(n) * uEnvironment * ao + key * ndl) * (1.0 - metal);
  vec3 colour = diffuse + spec;
  float alpha = base.a * uGlobal.a;
  if (uMaterial == 5) {
    // Clear plastic: mostly the cover below, with the studio reflected more at grazing angles.
    float f = clamp(max(fresnel.r, max(fresnel.g, fresnel.b)) + 0.05, 0.0, 1.0);
    colour = vec3(environment(r, 0.01)) * uEnvironment;
    alpha = f;
  }
  // Exposure: a face turned to the key light shows about its own colour.
  vec4 outColour = vec4(toSrgb(filmic(colour * 0.55)) * uGlobal.rgb, alpha);
  if (uOpaque) outColour.a = 1.0;
  fragColour = outColour;
}
)";

// The floor quad is uploaded in world coordinates, so there is no model matrix.
const char* kFloorVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uViewProjection;
uniform mat4 uShadowMatrix;
uniform mat4 uContactMatrix;
out vec3 vShadow;
out vec2 vContact;
void main() {
  vShadow = (uShadowMatrix * vec4(aPosition, 1.0)).xyz;
  vContact = (uContactMatrix * vec4(aPosition, 1.0)).xy;
  gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

// Shares shadowVisibility and discTurn with the model's program because prepareStudio links
// kShadowFunctions into both.
const char* kFloorFragmentHead = R"(#version 330 core
in vec3 vShadow;
in vec2 vContact;
uniform sampler2D uContactDepth;
uniform float uContactRadius;  // texture units
uniform float uShadowStrength;
uniform float uContactStrength;
out vec4 fragColour;
)";

// The floor only darkens: black with the darkness as alpha, blended so that the background
// keeps its colour (and a transparent background its transparency) elsewhere.
const char* kFloorFragmentBody = R"(
void main() {
  float shadow = (1.0 - shadowVisibility(vShadow, 0.002)) * uShadowStrength;
  mat2 turn = discTurn();
  float near = 0.0;
  for (int i = 0; i < 16; ++i) {
    float h = texture(uContactDepth, vContact + turn * kDisc[i] * uContactRadius).r;
    near += (1.0 - h) * (1.0 - h);
  }
  float contact = near / 16.0 * uContactStrength;
  fragColour = vec4(0.0, 0.0, 0.0, 1.0 - (1.0 - shadow) * (1.0 - contact));
}
)";

// --- GL resources --------------------------------------------------------------------------------
constexpr int kShadowSize = 2048;
// The contact map views the model from below the floor. 512 texels span 3.2 model radii.
constexpr int kContactSize = 512;
// Each of the 64 directions is read back to the CPU. 64 × 256 × 256 floats come to 16 MiB of maps
// per occlusion update.
constexpr int kOcclusionSize = 256;
constexpr int kOcclusionDirections = 64;
// Units 2 to 4 sit above the material layers on 0 and 1. makeDepthTarget binds on unit 5, past
// kStudioLastUnit, so making a map disturbs none of these bindings.
constexpr int kShadowUnit = 2, kShadowDepthUnit = 3, kContactUnit = 4;

// Uniform locations of the studio program. A name the linker dropped gives -1, which glUniform
// calls ignore.
struct StudioUniforms {
  GLint model, viewProjection, normalMatrix, shadowMatrix, layer0, layer1, type, material, lighting,
      opaque, diffuse, emissive, global, eye, sh, environment, keyPosition, keyColour, keyRadius,
      keyGain, floorY, sceneRadius, boxes, boxLight;
  GLint shadowCompare, shadowDepth, shadowOn, shadowSearch, shadowSpread, shadowTexel;
};
// The last six mirror StudioUniforms, since both programs contain kShadowFunctions; shadowUniforms
// fills either set.
struct FloorUniforms {
  GLint viewProjection, shadowMatrix, contactMatrix, contactDepth, contactRadius, shadowStrength,
      contactStrength;
  GLint shadowCompare, shadowDepth, shadowOn, shadowSearch, shadowSpread, shadowTexel;
};

// A square depth texture attached to a framebuffer with no colour buffer.
struct DepthTarget {
  GLuint fbo = 0, texture = 0;
  int size = 0;
};

// Everything the studio look holds in GL. `generation` ties it to state().glGeneration. `broken`
// remembers a failed setup, so a context where setup failed is not retried every frame.
struct StudioGl {
  uint64_t generation = 0;
  bool broken = false;
  GLuint program = 0, floorProgram = 0, depthProgram = 0;
  GLint depthMatrix = -1;
  StudioUniforms u{};
  FloorUniforms f{};
  DepthTarget shadow, contact, occlusion;
  GLuint compareSampler = 0, depthSampler = 0;
  GLuint floorVao = 0, floorVbo = 0;
  // What the maps were last drawn for.
  uint64_t shadowKey = 0;
  // Texture-space matrices of the shadow map and the contact map, uploaded to the shaders each
  // frame.
  Mat4 shadowMatrix, contactMatrix;
  // False after any reset, so the first frame with shadows always draws the maps.
  bool shadowValid = false;
};
// The only instance; prepareStudio and releaseStudioGraphics replace it whole.
StudioGl gStudio;

GLuint linkProgram(const std::vector<const char*>& vertex,
                   const std::vector<const char*>& fragment) {
  // Joins the parts in the order given. Each joined string lives until the end of the
  // linkGlProgram call, so the c_str pointers stay good for it.
  auto join = [](const std::vector<const char*>& parts) {
    std::string s;
    for (const char* p : parts) s += p;
    return s;
  };
  // Every studio program binds `aOcclusion` to location 5, the same one bindOcclusion enables on
  // each vertex array.
  return linkGlProgram(join(vertex).c_str(), join(fragment).c_str(), "aOcclusion");
}

// The returned flag reflects only framebuffer completeness. The texture, framebuffer and size are
// recorded even on failure, so releaseStudioGraphics can delete them.
bool makeDepthTarget(DepthTarget* t, int size) {
  glGenTextures(1, &t->texture);
  // Binds on the spare unit above the studio's so units 0 to 4 keep their textures.
  glActiveTexture(GL_TEXTURE0 + kStudioLastUnit + 1);
  glBindTexture(GL_TEXTURE_2D, t->texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  // A single level: with MAX_LEVEL 0 the texture is complete without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &t->fbo);
  // Leaves this framebuffer bound; prepareStudio restores the caller's binding afterwards.
  glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t->texture, 0);
  // A framebuffer without a colour attachment needs its draw and read buffers set to none to be
  // complete.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  t->size = size;
  return ok;
}

// Makes the studio look's programs, maps and samplers in the current context.
bool prepareStudio() {
  // Rebuilds only when the GL context generation changes. The old names are forgotten, not
  // deleted, since they belong to the earlier context.
  const uint64_t generation = state().glGeneration;
  if (gStudio.generation == generation) return !gStudio.broken;
  gStudio = StudioGl{};
  gStudio.generation = generation;
  char values[160];
  // Four decimals are enough for these constants; the buffer holds all three lines with room to
  // spare.
  std::snprintf(values, sizeof values,
                "#define kHorizonValue %.4f\n#define kSkyTopValue %.4f\n"
                "#define kGroundValue %.4f\n",
                kHorizon, kSkyTop, kGround);
  // Part order matters: head first, for `#version`, then the #defines, the shadow functions, and
  // the body that calls them.
  gStudio.program = linkProgram(
      {kStudioVertexShader}, {kStudioFragmentHead, values, kShadowFunctions, kStudioFragmentBody});
  gStudio.floorProgram =
      linkProgram({kFloorVertexShader}, {kFloorFragmentHead, kShadowFunctions, kFloorFragmentBody});
  gStudio.depthProgram = linkProgram({kDepthVertexShader}, {kDepthFragmentShader});
  GLint framebuffer = 0;
  // The caller's framebuffer is saved because makeDepthTarget binds its own.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  // Short-circuits: once one step fails, the later targets are not made, and the look stays broken
  // for this generation.
  bool ok = gStudio.program && gStudio.floorProgram && gStudio.depthProgram &&
            makeDepthTarget(&gStudio.shadow, kShadowSize) &&
            makeDepthTarget(&gStudio.contact, kContactSize) &&
            makeDepthTarget(&gStudio.occlusion, kOcclusionSize);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  gStudio.broken = !ok;
  if (!ok) return false;

  gStudio.depthMatrix = glGetUniformLocation(gStudio.depthProgram, "uMatrix");
  const GLuint p = gStudio.program;
  StudioUniforms& u = gStudio.u;
  auto at = [](GLuint prog, const char* name) { return glGetUniformLocation(prog, name); };
  u.model = at(p, "uModel");
  u.viewProjection = at(p, "uViewProjection");
  u.normalMatrix = at(p, "uNormalMatrix");
  u.shadowMatrix = at(p, "uShadowMatrix");
  u.layer0 = at(p, "uLayer0");
  u.layer1 = at(p, "uLayer1");
  u.type = at(p, "uType");
  u.material = at(p, "uMaterial");
  u.lighting = at(p, "uLighting");
  u.opaque = at(p, "uOpaque");
  u.diffuse = at(p, "uDiffuse");
  u.emissive = at(p, "uEmissive");
  u.global = at(p, "uGlobal");
  u.eye = at(p, "uEye");
  u.sh = at(p, "uSH");
  u.environment = at(p, "uEnvironment");
  u.keyPosition = at(p, "uKeyPosition");
  u.keyColour = at(p, "uKeyColour");
  u.keyRadius = at(p, "uKeyRadius");
  u.keyGain = at(p, "uKeyGain");
  u.floorY = at(p, "uFloorY");
  u.sceneRadius = at(p, "uSceneRadius");
  u.boxes = at(p, "uBoxes");
  u.boxLight = at(p, "uBoxLight");
  u.shadowCompare = at(p, "uShadowCompare");
  u.shadowDepth = at(p, "uShadowDepth");
  u.shadowOn = at(p, "uShadowOn");
  u.shadowSearch = at(p, "uShadowSearch");
  u.shadowSpread = at(p, "uShadowSpread");
  u.shadowTexel = at(p, "uShadowTexel");
  const GLuint q = gStudio.floorProgram;
  FloorUniforms& f = gStudio.f;
  f.viewProjection = at(q, "uViewProjection");
  f.shadowMatrix = at(q, "uShadowMatrix");
  f.contactMatrix = at(q, "uContactMatrix");
  f.contactDepth = at(q, "uContactDepth");
  f.contactRadius = at(q, "uContactRadius");
  f.shadowStrength = at(q, "uShadowStrength");
  f.contactStrength = at(q, "uContactStrength");
  f.shadowCompare = at(q, "uShadowCompare");
  f.shadowDepth = at(q, "uShadowDepth");
  f.shadowOn = at(q, "uShadowOn");
  f.shadowSearch = at(q, "uShadowSearch");
  f.shadowSpread = at(q, "uShadowSpread");
  f.shadowTexel = at(q, "uShadowTexel");

  glGenSamplers(1, &gStudio.compareSampler);
  glGenSamplers(1, &gStudio.depthSampler);
  // Outside the maps, the border reads as depth 1, the far plane. Nothing there blocks light, and
  // the contact term (1 − h)² there is 0.
  for (GLuint s : {gStudio.compareSampler, gStudio.depthSampler}) {
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float far[4] = {1, 1, 1, 1};
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, far);
  }
  // Linear filtering on a comparison sampler lets GL blend neighbouring comparison results,
  // softening each of the 16 taps.
  glSamplerParameteri(gStudio.compareSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(gStudio.compareSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(gStudio.compareSampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  // A compare tap gives 1, lit, when the reference depth is at or in front of the stored depth.
  glSamplerParameteri(gStudio.compareSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  // Raw depth reads for the blocker search and the contact map take the nearest texel, unblended.
  glSamplerParameteri(gStudio.depthSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(gStudio.depthSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  glGenVertexArrays(1, &gStudio.floorVao);
  glGenBuffers(1, &gStudio.floorVbo);
  glBindVertexArray(gStudio.floorVao);
  glBindBuffer(GL_ARRAY_BUFFER, gStudio.floorVbo);
  // Room for four vertices of three floats. drawStudioScene overwrites them each frame with
  // glBufferSubData.
  glBufferData(GL_ARRAY_BUFFER, 12 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  glBindVertexArray(0);
  return true;
}

// --- The scene as the studio sees it ---------------------------------------------------------
bool isClear(const DrawItem& item) {
  // Clear plastic is drawn in the blended pass and casts no shadow.
  return item.node->studioMaterial == kStudioClear;
}
// Meshes that cast shadows and occlude: lit, opaque or not, but not clear plastic.
bool castsShadow(const DrawItem& item) {
  // Also decides which meshes count for the bounds, the occlusion, the shadow and contact maps,
  // and their hashes.
  return (item.node->material.flags & kFlagLighting) && !isClear(item);
}

struct SceneBounds {
  // The defaults (radius 1, floor 0, any false) are what a scene with no casters gets.
  Vec3d centre;
  double radius = 1.0;
  double floorY = 0.0;
  bool any = false;
};

// An axis-aligned box over every caster vertex in world space. Example: corners (0,0,0) and
// (2,2,1) give centre (1,1,0.5), radius 1.5 (half the diagonal of 3), and floor 0.
SceneBounds sceneBounds(const std::vector<DrawItem>& meshes) {
  Vec3d lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  std::vector<Vec3d> points;
  for (const DrawItem& item : meshes) {
    if (!castsShadow(item)) continue;
    for (const MeshBuffer& b : item.node->buffers) {
      for (const EngineVertex& v : b.vertices) {
        const Vec3d p = item.world.transformPoint({v.x, v.y, v.z});
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
    }
  }
  SceneBounds b;
  // lo still above hi means no vertex was seen.
  if (lo.x > hi.x) return b;
  b.any = true;
  b.centre = (lo + hi) * 0.5;
  // Floored at 1e-3 so a flat or single-point model still gives non-zero map sizes and no division
  // by zero.
  b.radius = std::max(1e-3, length(hi - lo) * 0.5);
  b.floorY = lo.y;
  return b;
}

// A hash of what the shadow and occlusion depend on.
struct Hash {
  // FNV-1a with its 64-bit offset basis; `add` folds in each byte with the FNV prime.
  uint64_t h = 1469598103934665603ull;
  void add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  template <typename T>
  void add(const T& v) {
    // Hashes an object's raw bytes, so values are compared bit for bit.
    add(&v, sizeof v);
  }
};

// An orthographic view along `forward` centred on `centre`, `half` units each side, depth from
// `nearZ` to `farZ` along `forward`, into clip space.
Mat4 orthoView(Vec3d centre, Vec3d forward, double half, double nearZ, double farZ) {
  // Builds a right/up/forward frame. The up hint switches to z near vertical, where the cross
  // product with y would vanish.
  const Vec3d f = forward * (1.0 / length(forward));
  Vec3d upHint = std::abs(f.y) > 0.95 ? Vec3d{0, 0, 1} : Vec3d{0, 1, 0};
  Vec3d r{upHint.y * f.z - upHint.z * f.y, upHint.z * f.x - upHint.x * f.z,
          upHint.x * f.y - upHint.y * f.x};
  r = r * (1.0 / length(r));
  const Vec3d u{f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
  Mat4 m;
  // x and y map ±half around the centre to ±1. z maps the distance along forward from nearZ to
  // farZ onto −1 to 1.
  const Vec3d rows[3] = {r * (1.0 / half), u * (1.0 / half), f * (2.0 / (farZ - nearZ))};
  for (int row = 0; row < 3; ++row) {
    m.at(row, 0) = rows[row].x;
    m.at(row, 1) = rows[row].y;
    m.at(row, 2) = rows[row].z;
    m.at(row, 3) = -dot(rows[row], centre);
  }
  // Check: a point at nearZ along forward gets 2·nearZ/(farZ−nearZ) − 2·nearZ/(farZ−nearZ) − 1 =
  // −1, and one at farZ gets +1.
  m.at(2, 3) += -2.0 * nearZ / (farZ - nearZ) - 1.0;
  return m;
}

// Clip space to texture space ([-1, 1] to [0, 1]).
Mat4 toTexture(const Mat4& clip) {
  Mat4 b = Mat4::scaling({0.5, 0.5, 0.5});
  // x' = 0.5x + 0.5, so −1 maps to 0 and 1 to 1. z is mapped the same way, so depths land in the
  // depth texture's 0 to 1 range.
  b.m[12] = b.m[13] = b.m[14] = 0.5;
  return b * clip;
}

void drawDepth(const std::vector<DrawItem>& meshes, const Mat4& viewProjection,
               const DepthTarget& target) {
  // Leaves the target's framebuffer and viewport bound. updateOcclusion reads back from it, and
  // drawStudioScene restores its own afterwards.
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, target.size, target.size);
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // Culling is off so both sides of open or thin meshes write depth.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(gStudio.depthProgram);
  for (const DrawItem& item : meshes) {
    if (!castsShadow(item)) continue;
    setMatrixUniform(gStudio.depthMatrix, viewProjection * item.world);
    for (MeshBuffer& b : item.node->buffers) {
      // Buffers without a whole triangle are skipped before any upload.
      if (b.vertices.empty() || b.indices.size() < 3) continue;
      int count = 0;
      const GLuint vao = meshVertexArray(b, &count);
      if (!vao || count == 0) continue;
      glBindVertexArray(vao);
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    }
  }
  glBindVertexArray(0);
}

// Ambient occlusion per vertex: depth maps of the model seen from directions all round stand
// for bundles of parallel rays; a vertex is open towards a direction when nothing lies between
// it and the map there. Weighted by the cosine to the vertex normal. Kept while the meshes and
// their placement relative to one another stay the same (a model turned or moved as a whole
// keeps its occlusion).
void updateOcclusion(std::vector<DrawItem>& meshes, const SceneBounds& bounds) {
  // Each caster is hashed with its transform relative to the first caster. Moving or turning the
  // whole model leaves the key unchanged; moving one part against another, or editing a buffer,
  // changes it.
  Hash key;
  const DrawItem* first = nullptr;
  for (const DrawItem& item : meshes) {
    if (!castsShadow(item)) continue;
    if (!first) first = &item;
    // For the first caster itself the relative matrix is the identity.
    const Mat4 relative = inverse(first->world) * item.world;
    key.add(item.handle);
    // Hashed as floats, so differences below float precision in the relative transforms do not
    // force a recompute.
    for (double v : relative.m) key.add(float(v));
    for (const MeshBuffer& b : item.node->buffers) key.add(b.version);
  }
  bool current = true;
  for (const DrawItem& item : meshes) {
    if (!castsShadow(item)) continue;
    for (const MeshBuffer& b : item.node->buffers) {
      // A buffer whose vertex count changed since it was computed is stale even when the key still
      // matches.
      if (b.occlusionKey != key.h || b.occlusion.size() != b.vertices.size()) current = false;
    }
  }
  // Nothing to do when all are current or there are no casters.
  if (current || !first) return;

  const int n = kOcclusionSize;
  // Slightly wider than the bounding radius so the whole model fits inside each map.
  const double half = bounds.radius * 1.02;
  std::vector<Mat4> views(kOcclusionDirections);
  std::vector<std::array<float, 3>> sky(kOcclusionDirections);
  std::vector<std::vector<float>> maps(kOcclusionDirections, std::vector<float>(size_t(n) * n));
  for (int d = 0; d < kOcclusionDirections; ++d) {
    sphereDirection(d, kOcclusionDirections, sky[d].data());
    const Vec3d towardsScene{-sky[d][0], -sky[d][1], -sky[d][2]};
    // Looks from the sky direction towards the centre, with depth from −half to +half around it.
    views[d] = orthoView(bounds.centre, towardsScene, half, -half, half);
    drawDepth(meshes, views[d], gStudio.occlusion);
    // Reads from the occlusion target still bound by drawDepth. Each read waits for that
    // direction's drawing to finish.
    glReadPixels(0, 0, n, n, GL_DEPTH_COMPONENT, GL_FLOAT, maps[d].data());
  }
  // Each ray starts a little off the surface and a little back from its direction, so that a
  // surface the vertex lies on (the wall meeting a floor) counts as in the way.
  const double offset = bounds.radius * 0.025, back = bounds.radius * 0.02;
  // In 0 to 1 depth units over a range of 2 × half: 0.002 is about 0.004 model radii.
  const float bias = 0.002f;
  for (DrawItem& item : meshes) {
    if (!castsShadow(item)) continue;
    // Only the inverse is kept; the loop below reads it transposed by swapping row and column.
    const Mat4 normalMatrix = inverse(item.world);
    for (MeshBuffer& b : item.node->buffers) {
      // Starts fully open, so vertices skipped for a zero normal keep 1.
      b.occlusion.assign(b.vertices.size(), 1.0f);
      for (size_t i = 0; i < b.vertices.size(); ++i) {
        const EngineVertex& v = b.vertices[i];
        const Vec3d p = item.world.transformPoint({v.x, v.y, v.z});
        // The inverse transpose carries normals.
        Vec3d nw{normalMatrix.at(0, 0) * v.nx + normalMatrix.at(1, 0) * v.ny +
                     normalMatrix.at(2, 0) * v.nz,
                 normalMatrix.at(0, 1) * v.nx + normalMatrix.at(1, 1) * v.ny +
                     normalMatrix.at(2, 1) * v.nz,
                 normalMatrix.at(0, 2) * v.nx + normalMatrix.at(1, 2) * v.ny +
                     normalMatrix.at(2, 2) * v.nz};
        const double nl = length(nw);
        if (nl <= 0) continue;
        nw = nw * (1.0 / nl);
        const Vec3d q = p + nw * offset;
        double open = 0, total = 0;
        for (int d = 0; d < kOcclusionDirections; ++d) {
          // Cosine weight; directions at or behind the surface are skipped and do not count
          // towards the total.
          const double w = nw.x * sky[d][0] + nw.y * sky[d][1] + nw.z * sky[d][2];
          if (w <= 0) continue;
          const Vec3d start = q - Vec3d{sky[d][0], sky[d][1], sky[d][2]} * back;
          const Vec3d c = views[d].transformPoint(start);
          // Clip coordinates to texel indices, clamped to the edge. Row 0 is the bottom row for
          // both glReadPixels and clip y = −1.
          const int tx = std::clamp(int((c.x * 0.5 + 0.5) * n), 0, n - 1);
          const int ty = std::clamp(int((c.y * 0.5 + 0.5) * n), 0, n - 1);
          const float depth = float(c.z * 0.5 + 0.5);
          total += w;
          // Open when the start point is no farther than the nearest surface the map saw there,
          // within the bias.
          if (depth <= maps[d][size_t(ty) * n + tx] + bias) open += w;
        }
        // Example: facing directions with total weight 10, of which 6 are open, give 0.6. No
        // facing direction gives 1.
        b.occlusion[i] = total > 0 ? float(open / total) : 1.0f;
      }
      // Stored per buffer, so the next frame's check sees these buffers as current.
      b.occlusionKey = key.h;
    }
  }
}

// Binds the occlusion of a buffer as attribute 5 of its vertex array (1 where it has none).
void bindOcclusion(MeshBuffer& b, GLuint vao) {
  // Leaves `vao` bound for the draw that follows.
  glBindVertexArray(vao);
  // Occlusion sized for a different vertex count is not used. The attribute falls back to a
  // constant 1, fully open.
  if (b.occlusion.size() != b.vertices.size()) {
    glDisableVertexAttribArray(5);
    glVertexAttrib1f(5, 1.0f);
    return;
  }
  GpuBuffer& g = b.gpu;
  if (!g.occlusionVbo) glGenBuffers(1, &g.occlusionVbo);
  glBindBuffer(GL_ARRAY_BUFFER, g.occlusionVbo);
  // Uploads only when the buffer's occlusion was recomputed since the last upload.
  if (g.occlusionKey != b.occlusionKey) {
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.occlusion.size() * sizeof(float)),
                 b.occlusion.data(), GL_STATIC_DRAW);
    g.occlusionKey = b.occlusionKey;
  }
  glEnableVertexAttribArray(5);
  // Records the occlusion buffer bound just above as attribute 5's source in the vertex array.
  glVertexAttribPointer(5, 1, GL_FLOAT, GL_FALSE, sizeof(float), nullptr);
}

std::array<float, 4> colourOf(uint32_t c) {
  // Byte 0 is red, 1 green, 2 blue, 3 alpha. Example: 0xFF000000 gives (0, 0, 0, 1).
  return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
          float((c >> 16) & 0xFF) / 255.0f, float((c >> 24) & 0xFF) / 255.0f};
}

// The key light's strength at the model with the default rig (radius 12 at 7.8 units), which
// the studio look scales to 1.
constexpr float kKeyGain = 1.5f;
// The ambient grey level that gives the environment its full strength.
constexpr float kFullEnvironment = 80.0f / 255.0f;
// The penumbra's growth with distance from the blocker (the key light's apparent size).
constexpr double kLightSpread = 0.09;

}  // namespace

void iStudioLook(bool on) {
  state().studio = on;
}
bool iStudioLookOn() {
  return state().studio;
}
void iStudioFloor(bool on) {
  state().studioFloor = on;
}
bool iStudioFloorOn() {
  return state().studioFloor;
}

namespace kestrum::engine_detail {

void releaseStudioGraphics() {
  // A matching generation means the objects belong to the current context and can be deleted.
  // Otherwise their names are just dropped.
  if (gStudio.generation == state().glGeneration) {
    for (GLuint p : {gStudio.program, gStudio.floorProgram, gStudio.depthProgram}) {
      if (p) glDeleteProgram(p);
    }
    for (DepthTarget* t : {&gStudio.shadow, &gStudio.contact, &gStudio.occlusion}) {
      if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
      if (t->texture) glDeleteTextures(1, &t->texture);
    }
    for (GLuint s : {gStudio.compareSampler, gStudio.depthSampler}) {
      if (s) glDeleteSamplers(1, &s);
    }
    if (gStudio.floorVao) glDeleteVertexArrays(1, &gStudio.floorVao);
    if (gStudio.floorVbo) glDeleteBuffers(1, &gStudio.floorVbo);
  }
  // Resets to defaults either way, so prepareStudio rebuilds for any nonzero generation.
  gStudio = StudioGl{};
}

void drawStudioScene(const Mat4& view, const Mat4& projection, std::vector<DrawItem>& meshes,
                     const std::vector<DrawItem>& lights) {
  // If setup failed, the frame draws nothing in this look.
  if (!prepareStudio()) return;
  EngineState& s = state();
  // Saved because the depth passes bind their own framebuffers and viewports.
  GLint framebuffer = 0, viewport[4] = {};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);

  const SceneBounds bounds = sceneBounds(meshes);
  // Only the first light acts as the key light; any others are ignored here. Without lights the
  // key sits at a fixed position with black colour, and shadows are off.
  const Node* keyNode = lights.empty() ? nullptr : lights.front().node;
  const Vec3d keyPosition =
      lights.empty() ? Vec3d{-3.25, 5, -5} : lights.front().world.translationPart();

  // Shadow map from the key light towards the model, and the model seen from under the floor
  // for the contact darkening; drawn again only when the model or the light moved.
  const bool shadows = bounds.any && keyNode;
  if (shadows) {
    // Occlusion is refreshed only on frames with shadows, so in a scene without a light it keeps
    // its last values.
    updateOcclusion(meshes, bounds);
    // Unlike the occlusion key, this one hashes full world matrices. Moving the whole model, or
    // the light, redraws both maps.
    Hash key;
    for (const DrawItem& item : meshes) {
      if (!castsShadow(item)) continue;
      key.add(item.handle);
      for (double v : item.world.m) key.add(v);
      for (const MeshBuffer& b : item.node->buffers) key.add(b.version);
    }
    key.add(keyPosition);
    if (!gStudio.shadowValid || gStudio.shadowKey != key.h) {
      // The light's view covers 1.15 radii either side, from 1.15 radii in front of the centre to
      // 5.75 behind it.
      const double r = bounds.radius * 1.15;
      const Vec3d towards = bounds.centre - keyPosition;
      const Mat4 light = orthoView(bounds.centre, towards, r, -r, r * 5.0);
      drawDepth(meshes, light, gStudio.shadow);
      gStudio.shadowMatrix = toTexture(light);
      // The contact view looks up from the floor and sees only what lies within 0.6 radii above
      // it, over 1.6 radii either side.
      const double reach = bounds.radius * 0.6;
      const Vec3d floorCentre{bounds.centre.x, bounds.floorY, bounds.centre.z};
      const Mat4 below = orthoView(floorCentre, {0, 1, 0}, bounds.radius * 1.6, 0.0, reach);
      drawDepth(meshes, below, gStudio.contact);
      gStudio.contactMatrix = toTexture(below);
      gStudio.shadowKey = key.h;
      gStudio.shadowValid = true;
    }
  }
  // Puts back the caller's framebuffer and viewport after any depth passes.
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

  // The same shadow texture goes on two units with different samplers: comparison taps on unit 2
  // and raw depth on unit 3.
  glActiveTexture(GL_TEXTURE0 + kShadowUnit);
  glBindTexture(GL_TEXTURE_2D, gStudio.shadow.texture);
  glBindSampler(kShadowUnit, gStudio.compareSampler);
  glActiveTexture(GL_TEXTURE0 + kShadowDepthUnit);
  glBindTexture(GL_TEXTURE_2D, gStudio.shadow.texture);
  glBindSampler(kShadowDepthUnit, gStudio.depthSampler);
  glActiveTexture(GL_TEXTURE0 + kContactUnit);
  glBindTexture(GL_TEXTURE_2D, gStudio.contact.texture);
  glBindSampler(kContactUnit, gStudio.depthSampler);

  const Mat4 viewProjection = projection * view;
  // The shadow map's full width, 2 × 1.15 radii.
  const double shadowWidth = bounds.radius * 2.3;
  // In texture units. Radius cancels: search = 0.09 × 1.5 / 2.3 ≈ 0.059, spread = 0.09 × 1.15 × 6
  // / 2.3 = 0.27.
  const float search = float(kLightSpread * bounds.radius * 1.5 / shadowWidth);
  const float spread = float(kLightSpread * bounds.radius * 1.15 * 6.0 / shadowWidth);
  auto shadowUniforms = [&](GLint compare, GLint depth, GLint on, GLint searchAt, GLint spreadAt,
                            GLint texel) {
    glUniform1i(compare, kShadowUnit);
    glUniform1i(depth, kShadowDepthUnit);
    // With shadows off, shadowVisibility returns 1 without sampling.
    glUniform1i(on, shadows);
    glUniform1f(searchAt, search);
    glUniform1f(spreadAt, spread);
    glUniform1f(texel, 1.0f / kShadowSize);
  };

  glEnable(GL_DEPTH_TEST);
  // LEQUAL lets surfaces at equal depth pass the depth test.
  glDepthFunc(GL_LEQUAL);

  // The floor first: it only darkens what is behind it, and the model draws over it.
  if (s.studioFloor && bounds.any) {
    // The floor is skipped when there are no casters, since there is then no floor height or
    // radius to work with.
    const FloorUniforms& f = gStudio.f;
    glUseProgram(gStudio.floorProgram);
    setMatrixUniform(f.viewProjection, viewProjection);
    setMatrixUniform(f.shadowMatrix, gStudio.shadowMatrix);
    setMatrixUniform(f.contactMatrix, gStudio.contactMatrix);
    shadowUniforms(f.shadowCompare, f.shadowDepth, f.shadowOn, f.shadowSearch, f.shadowSpread,
                   f.shadowTexel);
    glUniform1i(f.contactDepth, kContactUnit);
    // The contact map spans 3.2 radii, so this is 0.18 radii (0.05625 texture units).
    glUniform1f(f.contactRadius, float(0.18 / 3.2));
    // The shadow is as deep as the key light is strong at the model (Light Range).
    const double reachShare = keyNode ? length(bounds.centre - keyPosition) / keyNode->radius : 1;
    const double window = std::clamp(1.0 - std::pow(reachShare, 4.0), 0.0, 1.0);
    glUniform1f(f.shadowStrength, float(0.5 * std::min(1.0, window * window * kKeyGain)));
    glUniform1f(f.contactStrength, 0.75f);
    // Only the part of the floor where shadow can fall is drawn: the contact map's square and
    // the shadow map's box cast along the light onto the floor, within 8 radii of the model.
    const double y = bounds.floorY, reach = bounds.radius * 8.0;
    double x0 = bounds.centre.x - bounds.radius * 1.6, x1 = bounds.centre.x + bounds.radius * 1.6;
    double z0 = bounds.centre.z - bounds.radius * 1.6, z1 = bounds.centre.z + bounds.radius * 1.6;
    Vec3d d = bounds.centre - keyPosition;
    d = d * (1.0 / std::max(1e-9, length(d)));
    // Takes the shadow map's texture-space cube corners back to world space.
    const Mat4 fromShadow = inverse(gStudio.shadowMatrix);
    for (int corner = 0; corner < 8 && shadows; ++corner) {
      const Vec3d p = fromShadow.transformPoint(
          {double(corner & 1), double((corner >> 1) & 1), double((corner >> 2) & 1)});
      Vec3d q = p;
      // Slides each corner along the light onto the floor plane, but only when the light points
      // downward. Otherwise the corner is used where it is.
      if (d.y < -1e-3) q = p + d * ((y - p.y) / d.y);
      x0 = std::min(x0, q.x);
      x1 = std::max(x1, q.x);
      z0 = std::min(z0, q.z);
      z1 = std::max(z1, q.z);
    }
    // Caps the quad at 8 radii each side of the centre, however long the projected shadow box
    // gets.
    x0 = std::max(x0, bounds.centre.x - reach);
    x1 = std::min(x1, bounds.centre.x + reach);
    z0 = std::max(z0, bounds.centre.z - reach);
    z1 = std::min(z1, bounds.centre.z + reach);
    const float fy = float(y);
    // Triangle strip order (x0,z0), (x1,z0), (x0,z1), (x1,z1). Culling is off, so its winding does
    // not matter.
    const float quad[12] = {float(x0), fy, float(z0), float(x1), fy, float(z0),
                            float(x0), fy, float(z1), float(x1), fy, float(z1)};
    glBindVertexArray(gStudio.floorVao);
    glBindBuffer(GL_ARRAY_BUFFER, gStudio.floorVbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
    glDisable(GL_CULL_FACE);
    // The floor writes no depth, so nothing drawn after it is hidden by it.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Colour: dst × (1 − a), darkening towards black. Alpha: a + dst × (1 − a), so a transparent
    // background takes on the shadow's darkness. Example: a = 0.4 over white gives 0.6 grey.
    glBlendFuncSeparate(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }

  // Back faces are culled for the model; drawItem picks which winding is front per item.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glUseProgram(gStudio.program);
  const StudioUniforms& u = gStudio.u;
  setMatrixUniform(u.viewProjection, viewProjection);
  setMatrixUniform(u.shadowMatrix, gStudio.shadowMatrix);
  shadowUniforms(u.shadowCompare, u.shadowDepth, u.shadowOn, u.shadowSearch, u.shadowSpread,
                 u.shadowTexel);
  glUniform1i(u.layer0, 0);
  glUniform1i(u.layer1, 1);
  // Computed once per process from 8192 samples; needs no GL.
  static const std::array<float, 9> harmonics = environmentHarmonics();
  float sh[27];
  // The environment is grey, so each term repeats across r, g and b.
  for (int k = 0; k < 9; ++k) sh[k * 3] = sh[k * 3 + 1] = sh[k * 3 + 2] = harmonics[size_t(k)];
  glUniform3fv(u.sh, 9, sh);
  float boxes[16], boxLight[4];
  for (int i = 0; i < 4; ++i) {
    float d[3] = {kSoftBoxes[i].direction[0], kSoftBoxes[i].direction[1],
                  kSoftBoxes[i].direction[2]};
    // The shader compares `dot(d, box)` against edgeCos, which needs unit box directions.
    normalise(d);
    boxes[i * 4] = d[0];
    boxes[i * 4 + 1] = d[1];
    boxes[i * 4 + 2] = d[2];
    boxes[i * 4 + 3] = kSoftBoxes[i].edgeCos;
    boxLight[i] = kSoftBoxes[i].light;
  }
  glUniform4fv(u.boxes, 4, boxes);
  glUniform1fv(u.boxLight, 4, boxLight);
  const auto ambient = colourOf(s.ambient);
  // Examples: ambient grey 80/255 gives 1.0, ambient 0 gives 0.25, and 160/255 gives 1.75.
  const float grey = (ambient[0] + ambient[1] + ambient[2]) / 3.0f;
  // The environment at a quarter at ambient 0, full at the default level, and brighter above.
  glUniform1f(u.environment, 0.25f + 0.75f * grey / kFullEnvironment);
  const Mat4 cameraWorld = inverse(view);
  // The eye position is the camera's world position, the translation of the inverse view matrix.
  const Vec3d eye = cameraWorld.translationPart();
  glUniform3f(u.eye, float(eye.x), float(eye.y), float(eye.z));
  glUniform3f(u.keyPosition, float(keyPosition.x), float(keyPosition.y), float(keyPosition.z));
  const auto keyColour = colourOf(keyNode ? keyNode->lightColour : 0xFF000000u);
  glUniform3f(u.keyColour, keyColour[0], keyColour[1], keyColour[2]);
  // Without a key node the key radius is 1 and its colour black, so the key adds no light.
  glUniform1f(u.keyRadius, keyNode ? keyNode->radius : 1.0f);
  glUniform1f(u.keyGain, kKeyGain);
  glUniform1f(u.floorY, float(bounds.floorY));
  glUniform1f(u.sceneRadius, float(bounds.radius));

  // Sets every per-mesh uniform and state, then draws each buffer with a whole triangle. `blended`
  // only decides uOpaque; the blend state itself is set by the caller.
  auto drawItem = [&](DrawItem& item, bool blended) {
    const EngineMaterial& m = item.node->material;
    setMatrixUniform(u.model, item.world);
    const Mat4 inv = inverse(item.world);
    float normal[9];
    // GL reads the 9 floats column by column, so element (row, col) gets inv(col, row): the
    // transpose of the inverse.
    for (int col = 0; col < 3; ++col) {
      for (int row = 0; row < 3; ++row) normal[col * 3 + row] = float(inv.at(col, row));
    }
    glUniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, normal);
    glUniform1i(u.lighting, (m.flags & kFlagLighting) != 0);
    // The opaque pass forces alpha to 1, so blended or semi-transparent materials drawn there
    // don't leave holes in the alpha.
    glUniform1i(u.opaque, !blended);
    // The shader sees the material type only for detail and sphere-map materials; every other type
    // is sent as 0.
    glUniform1i(u.type, m.type == kMaterialDetail || m.type == kMaterialSphereMap ? m.type : 0);
    glUniform1i(u.material, item.node->studioMaterial);
    glUniform4fv(u.diffuse, 1, colourOf(m.diffuse).data());
    glUniform4fv(u.emissive, 1, colourOf(m.emissive).data());
    glUniform4fv(u.global, 1, colourOf(m.global).data());
    bindMaterialLayers(m);
    // A negative determinant mirrors the mesh and flips its winding. Front is swapped so back-face
    // culling still removes the back. Unmirrored meshes treat clockwise triangles as front.
    glFrontFace(item.world.determinant3() < 0 ? GL_CCW : GL_CW);
    if (m.flags & kFlagAntiAlias) {
      glEnable(GL_MULTISAMPLE);
    } else {
      glDisable(GL_MULTISAMPLE);
    }
    for (MeshBuffer& b : item.node->buffers) {
      if (b.vertices.empty() || b.indices.size() < 3) continue;
      int count = 0;
      const GLuint vao = meshVertexArray(b, &count);
      if (!vao || count == 0) continue;
      // Must come after meshVertexArray, whose vertex array it binds and extends.
      bindOcclusion(b, vao);
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    }
  };

  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  // Opaque meshes are drawn first with depth writes. Blended and clear ones are held back for the
  // sorted pass.
  std::vector<DrawItem*> blended;
  for (DrawItem& item : meshes) {
    if (item.blended || isClear(item)) {
      blended.push_back(&item);
    } else {
      drawItem(item, false);
    }
  }
  // Sorted by descending depth. stable_sort keeps scene order for equal depths.
  std::stable_sort(blended.begin(), blended.end(),
                   [](const DrawItem* a, const DrawItem* b) { return a->depth > b->depth; });
  if (!blended.empty()) {
    glEnable(GL_BLEND);
    // Colour blends over what is there. Alpha becomes a + dst × (1 − a), so coverage builds up in
    // a transparent target.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Blended meshes are tested against the opaque depth but write none, so they never hide one
    // another.
    glDepthMask(GL_FALSE);
    for (DrawItem* item : blended) drawItem(*item, true);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
}

}  // namespace kestrum::engine_detail
