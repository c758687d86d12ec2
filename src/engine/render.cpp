// The renderer: draws the scene with OpenGL 3.3 core in the context that is current, with one
// shader program that lights every pixel.
#include <epoxy/gl.h>
#define EGL_NO_X11
#define MESA_EGL_NO_X11_HEADERS
#include <EGL/egl.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine_internal.h"
#include "render_internal.h"

using namespace kestrum::engine_detail;

namespace {

// The shader declares its light arrays with 4 entries and drawClassicScene always uploads
// kMaxLights entries, so the two sizes must stay equal; lights past this count are not drawn.
constexpr int kMaxLights = 4;
// Uploads and mipmap builds bind textures here and not on units 0 and 1, where the classic path
// keeps layers 0 and 1; iDrawScene unbinds this unit separately at the end of a frame.
constexpr int kUploadUnit = 7;

// Attribute locations 0 to 4 must match the glVertexAttribPointer indices in bufferObjects.
// Location 5 is left free for the occlusion attribute that linkProgram can bind for other
// programs. vNormalLength carries 1 when uNormalize is set, else the length of the transformed
// normal, so the fragment shader can restore that length after interpolation.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aUv;
layout(location = 4) in vec2 aUv2;
uniform mat4 uModelView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform bool uNormalize;
out vec3 vViewPosition;
out vec3 vNormal;
out float vNormalLength;
out vec4 vColour;
out vec2 vUv;
out vec2 vUv2;
void main() {
  vec4 p = uModelView * vec4(aPosition, 1.0);
  vViewPosition = p.xyz;
  vec3 n = uNormalMatrix * aNormal;
  vNormal = n;
  // Without normalising, a scaled node's normals keep the length the scale gave them, which
  // brightens or darkens its lighting as in classic fixed-function pipelines.
  vNormalLength = uNormalize ? 1.0 : length(n);
  vColour = aColour;
  vUv = aUv;
  vUv2 = aUv2;
  gl_Position = uProjection * p;
}
)";

// uType 10 selects the sphere map and 9 the detail blend. drawMesh passes m.type only when it
// equals kMaterialDetail or kMaterialSphereMap and 0 otherwise, so those constants must carry
// these numbers. Example sphere map: r = (0,0,-1) gives m = 2*sqrt(4) = 4 and uv (0.5, 0.5).
// Example attenuation: at half the radius x^4 = 0.0625, window = 0.9375, attenuation ≈ 0.879; at
// the radius or beyond it is 0. Example detail: base 0.5 plus detail 0.75 gives about 0.748 after
// subtracting 128/255.
const char* kFragmentShader = R"(#version 330 core
in vec3 vViewPosition;
in vec3 vNormal;
in float vNormalLength;
in vec4 vColour;
in vec2 vUv;
in vec2 vUv2;
uniform sampler2D uLayer0;
uniform sampler2D uLayer1;
uniform int uType;
uniform bool uLighting;
uniform bool uOpaque;
uniform vec4 uDiffuse;
uniform vec4 uAmbient;
uniform vec4 uEmissive;
uniform vec4 uGlobal;
uniform vec3 uAmbientLight;
uniform int uLightCount;
uniform vec3 uLightPosition[4];
uniform vec3 uLightColour[4];
uniform float uLightRadius[4];
out vec4 fragColour;
void main() {
  float len = length(vNormal);
  vec3 unit = len > 0.0 ? vNormal / len : vec3(0.0, 0.0, -1.0);
  vec3 n = unit * vNormalLength;

  vec4 texel;
  if (uType == 10) {
    // Sphere map: the view-space reflection (the eye looks along +z) picks the texel; a
    // reflection straight back at the eye lands in the middle of the picture.
    vec3 r = reflect(normalize(vViewPosition), unit);
    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z - 1.0) * (r.z - 1.0));
    m = max(m, 1e-5);
    texel = texture(uLayer0, vec2(0.5 + r.x / m, 0.5 - r.y / m));
  } else {
    texel = texture(uLayer0, vUv);
    if (uType == 9) {
      // Detail: layer 1 adds a signed offset; grey 128 changes nothing.
      texel.rgb = clamp(texel.rgb + texture(uLayer1, vUv2).rgb - vec3(128.0 / 255.0), 0.0, 1.0);
    }
  }

  vec4 base;
  if (uLighting) {
    vec3 diffuse = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
      vec3 toLight = uLightPosition[i] - vViewPosition;
      float d = length(toLight);
      // Full strength near the light, falling smoothly to nothing at its radius.
      float x = d / uLightRadius[i];
      float window = clamp(1.0 - x * x * x * x, 0.0, 1.0);
      float attenuation = window * window;
      float lambert = d > 0.0 ? max(dot(n, toLight / d), 0.0) : 0.0;
      diffuse += uLightColour[i] * lambert * attenuation;
    }
    vec3 lit = uEmissive.rgb + uAmbientLight * uAmbient.rgb * vColour.rgb +
               diffuse * uDiffuse.rgb * vColour.rgb;
    base = vec4(clamp(lit, 0.0, 1.0), uDiffuse.a * vColour.a);
  } else {
    base = vColour * uDiffuse;
  }
  vec4 colour = base * texel * uGlobal;
  if (uOpaque) colour.a = 1.0;
  fragColour = colour;
}
)";

// FilterCount sizes the sampler table and is not a filter itself.
enum Filter { FilterNone, FilterBilinear, FilterTrilinear, FilterAnisotropic, FilterCount };

// Each field holds a location from glGetUniformLocation. A name the linker dropped gives -1, and
// GL silently ignores uploads to -1.
struct Uniforms {
  GLint modelView, projection, normalMatrix, normalize, layer0, layer1, type, lighting, opaque,
      diffuse, ambient, emissive, global, ambientLight, lightCount, lightPosition, lightColour,
      lightRadius;
};

// GL objects that belong to the current context rather than to the scene.
struct GlResources {
  // Compared with state().glGeneration in prepareContext. Any difference means every name below
  // belongs to another context and must be made again.
  uint64_t generation = 0;  // 0: none made
  // Stays set until the generation changes, so a failing build is not retried every frame.
  bool broken = false;      // the program failed to build: draw nothing
  GLuint program = 0;
  Uniforms u{};
  // Built by makeSamplers. bindLayers picks column 1 only when the bound texture really has
  // mipmaps.
  GLuint samplers[FilterCount][2] = {};  // [filter][has mipmaps]
  GLuint white = 0;                      // stands in for a missing layer 0
  GLuint grey = 0;                       // stands in for a missing detail layer
  // Stays 0 when anisotropic filtering is unavailable, which makes makeSamplers skip the
  // anisotropy parameter.
  float maxAnisotropy = 0;
  // 0 until queried; textureObject then falls back to a limit of 4096.
  GLint maxTextureSize = 0;
};

// Only one context's resources are held at a time; a change of generation replaces them wholesale.
GlResources gGl;

// Red is in the low byte. For example, 0x80FF0000 unpacks to (0, 0, 1, 128/255 ≈ 0.502).
std::array<float, 4> unpackColour(uint32_t c) {
  return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
          float((c >> 16) & 0xFF) / 255.0f, float((c >> 24) & 0xFF) / 255.0f};
}

// Returns 0 on failure after printing up to 2047 bytes of the log; the caller treats 0 as "no
// shader".
GLuint compileShader(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "kestrum engine: shader does not compile: %s\n", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Compiles and links a program; attribute `occlusionAttribute`, when given, is bound to location
// 5 before linking. 0 with the log on stderr.
GLuint linkProgram(const char* vertexSource, const char* fragmentSource,
                   const char* occlusionAttribute) {
  // Both stages are compiled even if the first fails, so both logs reach stderr.
  GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource);
  GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // Attribute bindings take effect only at link time, so this must come before glLinkProgram.
  if (occlusionAttribute) glBindAttribLocation(program, 5, occlusionAttribute);
  glLinkProgram(program);
  // The shaders stay attached, so GL frees them together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "kestrum engine: shader program does not link: %s\n", log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

GLuint buildProgram() {
  // The classic program binds no occlusion attribute.
  return linkProgram(kVertexShader, kFragmentShader, nullptr);
}

// Leaves the new texture bound on whichever unit is active. This is called during prepareContext,
// before any layer is bound.
GLuint makeSolidTexture(uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t pixel[4] = {r, g, b, 255};
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // Needed because a 1x1 RGBA row is 4 bytes; the setting stays in effect for later uploads, which
  // also set it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  // With the maximum level at 0, the single level is a complete texture even under a mipmapping
  // minification filter.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  return t;
}

bool haveAnisotropicFiltering() {
  // libepoxy reports version 4.6 as 46, and that core version includes anisotropic filtering
  // without either extension.
  return epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
         epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
}

// Fills the full table of filters by mipmap presence. Without mipmaps, bilinear and trilinear both
// fall back to GL_LINEAR, because a mipmapping filter on a texture with only one level would
// sample as incomplete. FilterNone stays GL_NEAREST in both columns.
void makeSamplers() {
  for (int filter = 0; filter < FilterCount; ++filter) {
    for (int mips = 0; mips < 2; ++mips) {
      GLuint s = 0;
      glGenSamplers(1, &s);
      glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_REPEAT);
      GLint minFilter = GL_NEAREST, magFilter = GL_NEAREST;
      if (filter == FilterBilinear) {
        minFilter = mips ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
        magFilter = GL_LINEAR;
      } else if (filter == FilterTrilinear || filter == FilterAnisotropic) {
        minFilter = mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
        magFilter = GL_LINEAR;
      }
      glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
      glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magFilter);
      // The anisotropy is capped at 16 even when the driver allows more.
      if (filter == FilterAnisotropic && gGl.maxAnisotropy > 1) {
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(16.0f, gGl.maxAnisotropy));
      }
      gGl.samplers[filter][mips] = s;
    }
  }
}

// The window system's handle of the current context (EGL or GLX), or null when neither says.
const void* currentNativeContext() {
  // An EGL context wins; GLX is asked only when EGL reports none current.
  if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
  using GetCurrent = void* (*)();
  // Cached across calls once found. While it stays null, the lookup is tried again on every call.
  static GetCurrent glxGetCurrent = nullptr;
  if (!glxGetCurrent) {
    // Only if a GLX library is already loaded (by Qt or libepoxy): never load one here.
    for (const char* name : {"libGLX.so.0", "libGL.so.1"}) {
      // RTLD_NOLOAD returns a handle only for a library already in the process.
      if (void* lib = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
        glxGetCurrent = reinterpret_cast<GetCurrent>(dlsym(lib, "glXGetCurrentContext"));
        if (glxGetCurrent) break;
      }
    }
  }
  return glxGetCurrent ? glxGetCurrent() : nullptr;
}

// Deletes GL objects of the scene that were dropped while this context is current; forgets those
// of other contexts.
void collectGarbage() {
  // Entries tagged with another generation are skipped rather than deleted, because their names
  // mean nothing in this context. The whole list is then cleared either way.
  EngineState& s = state();
  for (const GlGarbage& g : s.garbage) {
    if (g.generation != s.glGeneration) continue;
    switch (g.kind) {
      case GlGarbage::TextureObject:
        glDeleteTextures(1, &g.name);
        break;
      case GlGarbage::BufferObject:
        glDeleteBuffers(1, &g.name);
        break;
      case GlGarbage::VertexArrayObject:
        glDeleteVertexArrays(1, &g.name);
        break;
    }
  }
  s.garbage.clear();
}

// Makes the program, samplers and stand-in textures for the current context; false when the
// program cannot be built.
bool prepareContext() {
  // Objects made in another context must not be used here: recognise the context by its
  // window-system handle where there is one, else by what the host named.
  if (const void* native = currentNativeContext()) iSetGraphicsContext(native);
  EngineState& s = state();
  // Runs after iSetGraphicsContext, so the resources are tied to whatever generation that call
  // leaves current.
  if (gGl.generation != s.glGeneration) {
    // Resetting first drops the old context's names without deleting them, so none of them is used
    // or freed in this context.
    gGl = GlResources{};
    gGl.generation = s.glGeneration;
    gGl.program = buildProgram();
    gGl.broken = gGl.program == 0;
    if (!gGl.broken) {
      const GLuint p = gGl.program;
      Uniforms& u = gGl.u;
      u.modelView = glGetUniformLocation(p, "uModelView");
      u.projection = glGetUniformLocation(p, "uProjection");
      u.normalMatrix = glGetUniformLocation(p, "uNormalMatrix");
      u.normalize = glGetUniformLocation(p, "uNormalize");
      u.layer0 = glGetUniformLocation(p, "uLayer0");
      u.layer1 = glGetUniformLocation(p, "uLayer1");
      u.type = glGetUniformLocation(p, "uType");
      u.lighting = glGetUniformLocation(p, "uLighting");
      u.opaque = glGetUniformLocation(p, "uOpaque");
      u.diffuse = glGetUniformLocation(p, "uDiffuse");
      u.ambient = glGetUniformLocation(p, "uAmbient");
      u.emissive = glGetUniformLocation(p, "uEmissive");
      u.global = glGetUniformLocation(p, "uGlobal");
      u.ambientLight = glGetUniformLocation(p, "uAmbientLight");
      u.lightCount = glGetUniformLocation(p, "uLightCount");
      u.lightPosition = glGetUniformLocation(p, "uLightPosition");
      u.lightColour = glGetUniformLocation(p, "uLightColour");
      u.lightRadius = glGetUniformLocation(p, "uLightRadius");
      // The anisotropy limit is queried only when supported; otherwise the enum is invalid here.
      if (haveAnisotropicFiltering()) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &gGl.maxAnisotropy);
      }
      // Read before textureObject can need it to shrink oversized images.
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gGl.maxTextureSize);
      makeSamplers();
      gGl.white = makeSolidTexture(255, 255, 255);
      gGl.grey = makeSolidTexture(128, 128, 128);
    }
    // The renderer name is filled once, and only when the host has not already set one.
    if (s.rendererName.empty()) {
      const GLubyte* name = glGetString(GL_RENDERER);
      if (name) s.rendererName = reinterpret_cast<const char*>(name);
    }
  }
  // Runs on every call, even when the program is broken, so dropped objects of this context do not
  // pile up.
  collectGarbage();
  return !gGl.broken;
}

// Makes the mipmaps of the texture bound to the upload unit.
void generateMipmaps(Texture& t) {
  // Lifts the level-0 cap that textureObject sets on uploads without mipmaps; glGenerateMipmap
  // stops at 1x1 anyway.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
  glGenerateMipmap(GL_TEXTURE_2D);
  t.glMipmaps = true;
}

// The GL texture of an engine texture, uploaded on first use in this context. Trilinear and
// anisotropic filtering need mipmaps: a texture made without them gets them when first drawn so.
GLuint textureObject(Texture& t, bool needMipmaps) {
  // A name counts as valid only when it was made under the current generation.
  const uint64_t generation = state().glGeneration;
  if (t.glName && t.generation == generation) {
    if (needMipmaps && !t.glMipmaps) {
      glActiveTexture(GL_TEXTURE0 + kUploadUnit);
      glBindTexture(GL_TEXTURE_2D, t.glName);
      generateMipmaps(t);
    }
    return t.glName;
  }
  // The old name is abandoned, not deleted, since it belongs to another context.
  t.glName = 0;  // made in another context: forgotten there
  if (!restoreTexturePixels(t)) return 0;
  // t.image keeps the scaled result, so later uploads in other contexts skip this step.
  if (t.image.width != t.madeWidth || t.image.height != t.madeHeight) {
    // Scaled to its made size on its first upload (see Texture).
    const bool hasAlpha = t.image.hasAlpha;
    kestrum::Image scaled = kestrum::resampleArea(t.image, t.madeWidth, t.madeHeight);
    if (scaled.empty()) return 0;
    // hasAlpha is put back by hand because the resampled image does not keep it here.
    scaled.hasAlpha = hasAlpha;
    t.image = std::move(scaled);
  }
  const kestrum::Image* pixels = &t.image;
  kestrum::Image reduced;
  // Example: an 8192x2048 image with a 4096 limit gives f = 0.5 and uploads 4096x1024. The reduced
  // copy is local, so t.image keeps its full size.
  const int limit = gGl.maxTextureSize > 0 ? gGl.maxTextureSize : 4096;
  if (t.image.width > limit || t.image.height > limit) {
    const double f = double(limit) / double(std::max(t.image.width, t.image.height));
    reduced = kestrum::resampleArea(t.image, std::max(1, int(t.image.width * f)),
                                    std::max(1, int(t.image.height * f)));
    if (reduced.empty()) return 0;
    pixels = &reduced;
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  // A unit of its own, so that uploading never disturbs the layers already bound.
  glActiveTexture(GL_TEXTURE0 + kUploadUnit);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows go up top row first, so v = 0 samples the top of the picture.
  GLint internal = GL_RGBA8;
  // Without the quality flag, the texture is stored in 16 bits per pixel; the source data stays
  // 8-bit RGBA either way.
  if (!t.quality) internal = t.image.hasAlpha ? GL_RGBA4 : GL_RGB5;
  glTexImage2D(GL_TEXTURE_2D, 0, internal, pixels->width, pixels->height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, pixels->pixels.data());
  // Mipmaps are built when the texture asks for them or the current filter needs them. Once built,
  // glMipmaps stays true for later draws.
  if (t.mipmaps || needMipmaps) {
    generateMipmaps(t);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    t.glMipmaps = false;
  }
  t.glName = name;
  t.generation = generation;
  return name;
}

// The mesh buffer's vertex array, uploaded again whenever the buffer changed.
const GpuBuffer* bufferObjects(MeshBuffer& b) {
  // Returns a pointer into b, so it is valid only while b lives.
  const uint64_t generation = state().glGeneration;
  GpuBuffer& g = b.gpu;
  // Names from another context are forgotten without deletion. The zeroed vao then forces new
  // objects below.
  if (g.generation != generation) g = GpuBuffer{};  // made in another context
  // An unchanged version means the uploaded data is still current.
  if (g.vao && g.version == b.version) return &g;
  if (!g.vao) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    g.generation = generation;
  }
  // Faces that name a vertex the buffer does not have are dropped.
  std::vector<GLuint> indices;
  indices.reserve(b.indices.size());
  const int count = int(b.vertices.size());
  // Trailing indices that do not fill a triangle are ignored. Example: indices {0,1,2, 0,2,5} with
  // 4 vertices keep only the first face, so indexCount is 3.
  for (size_t i = 0; i + 2 < b.indices.size(); i += 3) {
    const int a = b.indices[i], c = b.indices[i + 1], d = b.indices[i + 2];
    if (a < 0 || c < 0 || d < 0 || a >= count || c >= count || d >= count) continue;
    indices.insert(indices.end(), {GLuint(a), GLuint(c), GLuint(d)});
  }
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  // Every vertex is uploaded, including those that only dropped faces named.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.vertices.size() * sizeof(EngineVertex)),
               b.vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLuint)), indices.data(),
               GL_STATIC_DRAW);
  const GLsizei stride = sizeof(EngineVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(EngineVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(EngineVertex, nx)));
  // The colour's bytes lie red, green, blue, alpha in memory (red in the low bits).
  glEnableVertexAttribArray(2);
  // Normalised bytes arrive in the shader as 0..1; 255 becomes 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(EngineVertex, colour)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(EngineVertex, u)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(EngineVertex, u2)));
  // Unbinding the VAO keeps later GL_ELEMENT_ARRAY_BUFFER binds from changing this VAO's index
  // buffer.
  glBindVertexArray(0);
  g.indexCount = int(indices.size());
  g.version = b.version;
  return &g;
}

// When several filter flags are set, the strongest one wins.
Filter filterOf(int flags) {
  if (flags & kFlagAnisotropic) return FilterAnisotropic;
  if (flags & kFlagTrilinear) return FilterTrilinear;
  if (flags & kFlagBilinear) return FilterBilinear;
  return FilterNone;
}

// An invisible node hides its whole subtree. The depth limit stops recursion that never ends on a
// cycle in the node graph.
void collect(EngineHandle handle, const Mat4& parentWorld, const Mat4& view,
             std::vector<DrawItem>& meshes, std::vector<DrawItem>& lights, int depth) {
  Node* node = findNode(handle);
  if (!node || !node->visible || depth > 10000) return;
  const Mat4 world = parentWorld * localMatrix(*node);
  if (node->kind == EngineNodeKind::Mesh && !node->buffers.empty()) {
    const EngineMaterial& m = node->material;
    // The top byte is alpha, so a global or diffuse alpha under 255 forces blending.
    bool blended = (m.global >> 24) < 255 || (m.diffuse >> 24) < 255;
    const Texture* layer0 = findTexture(m.textures[0]);
    if (layer0 && layer0->image.hasAlpha) blended = true;
    for (const MeshBuffer& b : node->buffers) blended = blended || b.vertexAlpha;
    // The sort key is the view-space z of the node's origin: the eye looks along +z, so a larger z
    // is farther away.
    meshes.push_back({handle, node, world, (view * world).translationPart().z, blended});
  } else if (node->kind == EngineNodeKind::Light) {
    // Lights keep the order of a depth-first walk, which decides which lights fall within
    // kMaxLights.
    lights.push_back({handle, node, world, 0, false});
  }
  for (EngineHandle child : node->children) collect(child, world, view, meshes, lights, depth + 1);
}

// Narrows to float in the stored element order, with no transpose.
void setMatrix4(GLint location, const Mat4& m) {
  float f[16];
  for (int i = 0; i < 16; ++i) f[i] = float(m.m[i]);
  glUniformMatrix4fv(location, 1, GL_FALSE, f);
}

// Perspective projection for a left-handed view space (the eye looks along +z), drawing the
// part viewWindow of the full view: off-axis, so tiles line up with the whole picture.
Mat4 projection(const Node& camera, double aspect, const float* window) {
  // When far is not beyond near, including NaN values, far becomes 1000 times near.
  double n = camera.nearValue, f = camera.farValue;
  if (!(f > n)) f = n * 1000.0;
  const double top = n * std::tan(toRadians(camera.fov) / 2.0);
  const double right = top * aspect;
  // The window entries are fractions in the order left, top, right, bottom. Example: fov 90, near
  // 1, aspect 1 and window {0.5, 0, 1, 1} give l = 0, r = 1, t = 1, b = -1, so the right half of
  // the view is stretched over the target.
  const double l = -right + 2.0 * right * window[0];
  const double r = -right + 2.0 * right * window[2];
  const double t = top - 2.0 * top * window[1];
  const double b = top - 2.0 * top * window[3];
  Mat4 p;
  p.m[0] = 2.0 * n / (r - l);
  p.m[5] = 2.0 * n / (t - b);
  p.m[8] = -(r + l) / (r - l);
  p.m[9] = -(t + b) / (t - b);
  // Maps z = near to -1 and z = far to +1 after division by w, which m[11] = 1 sets to view z.
  p.m[10] = (f + n) / (f - n);
  p.m[11] = 1.0;
  p.m[14] = -2.0 * f * n / (f - n);
  p.m[15] = 0.0;
  return p;
}

// Binds a material's layers 0 and 1 to texture units 0 and 1 with the sampler its filter flags
// ask for; stand-ins take the place of missing textures.
void bindLayers(const EngineMaterial& m) {
  // Both layers share one filter, so a trilinear material builds mipmaps for its detail layer too.
  const Filter filter = filterOf(m.flags);
  for (int layer = 0; layer < 2; ++layer) {
    Texture* t = findTexture(m.textures[layer]);
    GLuint name =
        t ? textureObject(*t, filter == FilterTrilinear || filter == FilterAnisotropic) : 0;
    // Read after textureObject, which may just have built the mipmaps.
    bool mips = t && t->glMipmaps;
    if (!name) {
      // White leaves the product with the base colour unchanged, and grey 128 makes the detail
      // offset zero, so a missing layer changes nothing.
      name = layer == 0 ? gGl.white : gGl.grey;
      mips = false;
    }
    glActiveTexture(GL_TEXTURE0 + layer);
    glBindTexture(GL_TEXTURE_2D, name);
    glBindSampler(GLuint(layer), gGl.samplers[filter][mips ? 1 : 0]);
  }
}

void drawMesh(const DrawItem& item, const Mat4& view) {
  const Uniforms& u = gGl.u;
  const EngineMaterial& m = item.node->material;
  // The model-view matrix is computed per item; only the projection is shared across the frame.
  const Mat4 modelView = view * item.world;
  setMatrix4(u.modelView, modelView);
  // Normals go through the inverse transpose, so non-uniform scale keeps them perpendicular.
  const Mat4 inv = inverse(modelView);
  // Only the upper 3x3 is used, so translation never reaches the normals.
  float normal[9];
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) normal[col * 3 + row] = float(inv.at(col, row));
  }
  glUniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, normal);
  glUniform1i(u.normalize, (m.flags & kFlagNormalizeNormals) != 0);
  glUniform1i(u.lighting, (m.flags & kFlagLighting) != 0);
  // Items not classed as blended write alpha 1 regardless of their texels.
  glUniform1i(u.opaque, !item.blended);
  // Any other material type draws as plain type 0.
  const int type = m.type == kMaterialDetail || m.type == kMaterialSphereMap ? m.type : 0;
  glUniform1i(u.type, type);
  const auto diffuse = unpackColour(m.diffuse), ambient = unpackColour(m.ambient),
             emissive = unpackColour(m.emissive), global = unpackColour(m.global);
  glUniform4fv(u.diffuse, 1, diffuse.data());
  glUniform4fv(u.ambient, 1, ambient.data());
  glUniform4fv(u.emissive, 1, emissive.data());
  glUniform4fv(u.global, 1, global.data());

  bindLayers(m);

  // Mirroring transforms turn the winding round.
  glFrontFace(item.world.determinant3() < 0 ? GL_CCW : GL_CW);
  if (m.flags & kFlagAntiAlias) {
    glEnable(GL_MULTISAMPLE);
  } else {
    glDisable(GL_MULTISAMPLE);
  }
  // Buffers with no vertices or fewer than three indices are skipped before any GL objects are
  // made for them.
  for (MeshBuffer& b : item.node->buffers) {
    if (b.vertices.empty() || b.indices.size() < 3) continue;
    const GpuBuffer* g = bufferObjects(b);
    if (!g || g->indexCount == 0) continue;
    glBindVertexArray(g->vao);
    glDrawElements(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr);
  }
}

}  // namespace

namespace kestrum::engine_detail {

// These entry points give other engine code in engine_detail the same program, matrix, layer and
// buffer paths that this file uses.
unsigned linkGlProgram(const char* vertexSource, const char* fragmentSource,
                       const char* occlusionAttribute) {
  return linkProgram(vertexSource, fragmentSource, occlusionAttribute);
}
void setMatrixUniform(int location, const Mat4& m) {
  setMatrix4(location, m);
}
void bindMaterialLayers(const EngineMaterial& m) {
  bindLayers(m);
}
unsigned meshVertexArray(MeshBuffer& b, int* indexCount) {
  const GpuBuffer* g = bufferObjects(b);
  *indexCount = g ? g->indexCount : 0;
  return g ? g->vao : 0;
}

}  // namespace kestrum::engine_detail

// Forces the colour and depth write masks on before clearing, since a masked channel would be left
// uncleared.
void iBeginScene(int r, int g, int b, int a, bool clearColour, bool clearDepth) {
  EngineState& s = state();
  prepareContext();
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  // With no target size, the host's viewport is kept as it is.
  if (s.targetWidth > 0 && s.targetHeight > 0) glViewport(0, 0, s.targetWidth, s.targetHeight);
  GLbitfield mask = 0;
  if (clearColour) {
    // Channel values are clamped, so -5 gives 0.0 and 300 gives 1.0.
    auto channel = [](int v) { return float(std::clamp(v, 0, 255)) / 255.0f; };
    glClearColor(channel(r), channel(g), channel(b), channel(a));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (clearDepth) {
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  // Only the target's part of the framebuffer is cleared: a strip drawn into a larger
  // framebuffer does not pay for clearing all of it.
  if (mask && s.targetWidth > 0 && s.targetHeight > 0) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, s.targetWidth, s.targetHeight);
    glClear(mask);
  } else if (mask) {
    glDisable(GL_SCISSOR_TEST);
    glClear(mask);
  }
  // The scissor test is always left off on return.
  glDisable(GL_SCISSOR_TEST);
}

namespace {
void drawClassicScene(const Mat4& view, const Mat4& proj, std::vector<DrawItem>& meshes,
                      std::vector<DrawItem>& lights);
}  // namespace

void iDrawScene() {
  EngineState& s = state();
  // A broken program or a missing camera makes the frame draw nothing, while iBeginScene's clear
  // still stands.
  if (!prepareContext()) return;
  const Node* camera = findNode(s.activeCamera, EngineNodeKind::Camera);
  if (!camera) return;
  int width = s.targetWidth, height = s.targetHeight;
  if (width <= 0 || height <= 0) {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    width = viewport[2];
    height = viewport[3];
  }
  // Without a target size, the current viewport's size is used for the aspect.
  if (width <= 0 || height <= 0) return;

  const Mat4 cameraWorld = worldMatrix(s.activeCamera);
  // The view is rebuilt from the camera's position and rotation only, so scale on the camera or
  // its parents does not distort the view.
  const Mat4 view =
      inverse(Mat4::translation(cameraWorld.translationPart()) * cameraWorld.rotationPart());
  // A set viewAspect overrides the target's shape, for tiles that are parts of a larger picture.
  const double aspect = s.viewAspect > 0 ? s.viewAspect : double(width) / double(height);
  const Mat4 proj = projection(*camera, aspect, s.viewWindow);

  std::vector<DrawItem> meshes, lights;
  collect(s.root, Mat4::identity(), view, meshes, lights, 0);

  if (s.studio) {
    drawStudioScene(view, proj, meshes, lights);
  } else {
    drawClassicScene(view, proj, meshes, lights);
  }

  glBindVertexArray(0);
  glActiveTexture(GL_TEXTURE0 + kUploadUnit);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Units 0 through kStudioLastUnit are cleared of textures and samplers so that host drawing does
  // not inherit them.
  for (int layer = kStudioLastUnit; layer >= 0; --layer) {
    glActiveTexture(GL_TEXTURE0 + layer);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(GLuint(layer), 0);
  }
  glUseProgram(0);
  // The GL default states are restored after drawing.
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_MULTISAMPLE);
}

namespace {

void drawClassicScene(const Mat4& view, const Mat4& proj, std::vector<DrawItem>& meshes,
                      std::vector<DrawItem>& lights) {
  const EngineState& s = state();
  glUseProgram(gGl.program);
  const Uniforms& u = gGl.u;
  setMatrix4(u.projection, proj);
  glUniform1i(u.layer0, 0);
  glUniform1i(u.layer1, 1);
  const auto ambient = unpackColour(s.ambient);
  glUniform3f(u.ambientLight, ambient[0], ambient[1], ambient[2]);
  // Lights past kMaxLights are dropped in collect's order. Unused slots stay zeroed, and the
  // shader loop stops at uLightCount before reaching them.
  const int lightCount = std::min<int>(int(lights.size()), kMaxLights);
  float positions[kMaxLights * 3] = {}, colours[kMaxLights * 3] = {}, radii[kMaxLights] = {};
  for (int i = 0; i < lightCount; ++i) {
    // Light positions go into view space, the space the fragment shader lights in.
    const Vec3d p = view.transformPoint(lights[size_t(i)].world.translationPart());
    const auto c = unpackColour(lights[size_t(i)].node->lightColour);
    positions[i * 3] = float(p.x);
    positions[i * 3 + 1] = float(p.y);
    positions[i * 3 + 2] = float(p.z);
    colours[i * 3] = c[0];
    colours[i * 3 + 1] = c[1];
    colours[i * 3 + 2] = c[2];
    radii[i] = lights[size_t(i)].node->radius;
  }
  glUniform1i(u.lightCount, lightCount);
  glUniform3fv(u.lightPosition, kMaxLights, positions);
  glUniform3fv(u.lightColour, kMaxLights, colours);
  glUniform1fv(u.lightRadius, kMaxLights, radii);

  // GL_LEQUAL lets a later pass at exactly equal depth still draw.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);

  // Opaque meshes first in scene order, then blended ones from far to near.
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  for (const DrawItem& item : meshes) {
    if (!item.blended) drawMesh(item, view);
  }
  std::vector<const DrawItem*> blended;
  for (const DrawItem& item : meshes) {
    if (item.blended) blended.push_back(&item);
  }
  // The stable sort draws far items first, and items at equal depth keep scene order.
  std::stable_sort(blended.begin(), blended.end(),
                   [](const DrawItem* a, const DrawItem* b) { return a->depth > b->depth; });
  if (!blended.empty()) {
    glEnable(GL_BLEND);
    // Colour blends as usual; alpha accumulates coverage, so a framebuffer cleared to
    // transparent black ends up holding premultiplied colour.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Depth writes stop so that blended surfaces do not hide one another, while the depth test
    // against opaque surfaces stays on.
    glDepthMask(GL_FALSE);
    for (const DrawItem* item : blended) drawMesh(*item, view);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
}

}  // namespace

void iEndScene() {
  EngineState& s = state();
  // The flush happens before the host's present callback, which is called only when one is set.
  glFlush();
  if (s.present) s.present();
}

void iReleaseGraphics() {
  EngineState& s = state();
  // Objects are deleted only when the held resources belong to the current generation; otherwise
  // their names are just forgotten.
  if (gGl.generation == s.glGeneration) {
    for (auto& [handle, node] : s.nodes) {
      for (auto& b : node.buffers) discardGpu(b.gpu);
    }
    for (auto& [handle, texture] : s.textures) discardGpu(texture);
    // Deletes whatever garbage is recorded for this generation, including any the discardGpu calls
    // added.
    collectGarbage();
    if (gGl.program) glDeleteProgram(gGl.program);
    // Each row holds two samplers, one per mipmap column.
    for (auto& row : gGl.samplers) glDeleteSamplers(2, row);
    if (gGl.white) glDeleteTextures(1, &gGl.white);
    if (gGl.grey) glDeleteTextures(1, &gGl.grey);
  }
  releaseStudioGraphics();
  // Runs in both cases, so the next prepareContext rebuilds from nothing.
  gGl = GlResources{};
  s.garbage.clear();
  // Whatever is still recorded belongs to no context now.
  ++s.glGeneration;
}
