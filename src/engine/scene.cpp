// The scene graph: nodes and their placement, cameras, lights, meshes and materials, plus the
// texture and image tables. Plain data; nothing here needs a GL context.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/engine.h"
#include "engine_internal.h"

namespace kestrum::engine_detail {

namespace {

// Next value newHandle hands out. It starts at 1 so that 0 stays free to mean "none", which
// findNode and findTexture treat as absent. iInitEngine does not reset it, so handles keep rising
// across resets and an old handle never names a new node.
EngineHandle gNextHandle = 1;

// The setters below use this to refuse the whole triple when any component is NaN or infinite, so
// the node keeps its previous value rather than taking part of the new one.
bool finite3(float x, float y, float z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Narrows the stored doubles to floats. A null `out` is ignored, so every getter that writes
// through `put` accepts a null pointer.
void put(EngineVec3* out, Vec3d v) {
  if (!out) return;
  out->x = float(v.x);
  out->y = float(v.y);
  out->z = float(v.z);
}

// The root is a Pivot with parent 0, which ends every upward walk. Only the first call to
// `state()` uses this; iInitEngine repeats the same two steps inline.
void makeRoot(EngineState& s) {
  s.root = newHandle();
  s.nodes[s.root].kind = EngineNodeKind::Pivot;
}

// Detaches `child` from its parent's list of children.
void detach(EngineState& s, EngineHandle child, Node& node) {
  // A node with parent 0, or whose parent no longer exists, has no list to clean. Erase-remove
  // drops every occurrence of `child`, not just the first.
  if (Node* parent = findNode(node.parent)) {
    auto& list = parent->children;
    list.erase(std::remove(list.begin(), list.end(), child), list.end());
  }
  // Cleared even when no parent was found, so the node is left unattached until the caller either
  // hangs it somewhere or erases it.
  node.parent = 0;
  (void)s;
}

// Hangs `child` under `parent` (0 = the root), keeping its local placement. Refuses to make a
// node its own ancestor.
void attach(EngineHandle parent, EngineHandle child) {
  // The node keeps its local position, rotation and scale. Its world placement therefore changes
  // with the new parent's transform.
  EngineState& s = state();
  // 0 is shorthand for the root, so createNode and iAddChildNode can pass 0 for "top level".
  if (parent == 0) parent = s.root;
  Node* node = findNode(child);
  Node* newParent = findNode(parent);
  // Refuses unknown handles, moving the root itself and hanging a node under itself. All of these
  // return without any change.
  if (!node || !newParent || child == s.root || child == parent) return;
  // Walks up from the new parent. Meeting `child` on the way means `child` is already an ancestor
  // of `parent`, and the move would close a loop. Example: with root→A→B, attach(B, A) visits B,
  // then A, and stops.
  for (EngineHandle up = parent; up != 0;) {
    if (up == child) return;
    const Node* n = findNode(up);
    up = n ? n->parent : 0;
  }
  // Re-attaching under the current parent is a no-op. This keeps the child's position among its
  // siblings, which iNodeChildren indexes by.
  if (node->parent == parent) return;
  // Unlinks from the old parent before linking, so a node never appears in two child lists. It is
  // appended, so a moved node becomes its new parent's last child.
  detach(s, child, *node);
  node->parent = parent;
  newParent->children.push_back(child);
}

// An unknown parent handle falls back to the root rather than failing, unlike iAddChildNode, which
// refuses it.
EngineHandle createNode(EngineNodeKind kind, EngineHandle parent) {
  EngineState& s = state();
  if (parent != 0 && !findNode(parent)) parent = 0;
  const EngineHandle handle = newHandle();
  // Indexing the table inserts a default Node for the fresh handle. Only its kind is set here;
  // every other field keeps Node's defaults.
  s.nodes[handle].kind = kind;
  attach(parent, handle);
  return handle;
}

}  // namespace

// The engine's only state, made on first use with its root already in place. It is allocated once
// and never deleted. C++ runs the initialising lambda exactly once, even when threads race to the
// first call.
EngineState& state() {
  static EngineState* s = [] {
    auto* created = new EngineState;
    makeRoot(*created);
    return created;
  }();
  return *s;
}

EngineHandle newHandle() {
  // At the type's maximum it returns 0, the "none" handle, rather than wrapping around and reusing
  // handles still in use.
  if (gNextHandle == std::numeric_limits<EngineHandle>::max()) return 0;
  return gNextHandle++;
}

// Handle 0 short-circuits to null without a lookup. The returned pointer points into the node
// table, so don't hold it across iFreeNode or iInitEngine, which erase or replace entries.
Node* findNode(EngineHandle handle) {
  if (handle == 0) return nullptr;
  auto& nodes = state().nodes;
  auto it = nodes.find(handle);
  return it == nodes.end() ? nullptr : &it->second;
}

// A node of the wrong kind looks the same as a missing one. That is why the camera, light and mesh
// calls silently ignore handles of other kinds.
Node* findNode(EngineHandle handle, EngineNodeKind kind) {
  Node* node = findNode(handle);
  return node && node->kind == kind ? node : nullptr;
}

// Same lookup as findNode but for the texture table. 0 always means "no texture", which lets
// iMaterialTextureNode use 0 to clear a layer.
Texture* findTexture(EngineHandle handle) {
  if (handle == 0) return nullptr;
  auto& textures = state().textures;
  auto it = textures.find(handle);
  return it == textures.end() ? nullptr : &it->second;
}

// Applied to a point, the product scales first, then rotates, then translates, all in the parent's
// space.
Mat4 localMatrix(const Node& node) {
  return Mat4::translation(node.position) * Mat4::rotationEuler(node.rotation) *
         Mat4::scaling(node.scale);
}

// Climbs from the node to the root and puts each parent's local matrix in front. The result is
// L_root · … · L_parent · L_node. The depth cap ends the climb if parent links ever formed a loop;
// attach refuses to build one.
Mat4 worldMatrix(EngineHandle handle) {
  Mat4 world;
  int depth = 0;
  for (const Node* node = findNode(handle); node && depth < 100000; ++depth) {
    world = localMatrix(*node) * world;
    node = findNode(node->parent);
  }
  return world;
}

bool visibleInScene(EngineHandle handle) {
  // Any hidden ancestor, the root included, hides the node. An unknown handle skips the loop and
  // counts as visible.
  for (const Node* node = findNode(handle); node; node = findNode(node->parent)) {
    if (!node->visible) return false;
  }
  return true;
}

// Nothing here needs a GL context, so the GL name is queued with the generation it was made under
// instead of being deleted now. Zeroing both fields leaves the texture with no GPU copy.
void discardGpu(Texture& texture) {
  if (texture.glName) {
    state().garbage.push_back({GlGarbage::TextureObject, texture.glName, texture.generation});
  }
  texture.glName = 0;
  texture.generation = 0;
}

// Queues the vertex array and both buffers, each tagged with the buffer's generation. It then
// resets every field of the GpuBuffer to its default.
void discardGpu(GpuBuffer& buffer) {
  auto& garbage = state().garbage;
  if (buffer.vao) garbage.push_back({GlGarbage::VertexArrayObject, buffer.vao, buffer.generation});
  if (buffer.vbo) garbage.push_back({GlGarbage::BufferObject, buffer.vbo, buffer.generation});
  if (buffer.ibo) garbage.push_back({GlGarbage::BufferObject, buffer.ibo, buffer.generation});
  buffer = GpuBuffer{};
}

}  // namespace kestrum::engine_detail

using namespace kestrum::engine_detail;

// --- Engine --------------------------------------------------------------------------------

void iInitEngine() {
  // Every GPU object is queued before the tables are thrown away. Their GL names would otherwise
  // be lost with the nodes and textures that hold them.
  EngineState& s = state();
  for (auto& [handle, node] : s.nodes) {
    for (auto& buffer : node.buffers) discardGpu(buffer.gpu);
  }
  for (auto& [handle, texture] : s.textures) discardGpu(texture);
  // Keep what belongs to the host and the GL context rather than to the scene.
  EngineState fresh;
  fresh.framebuffer = s.framebuffer;
  fresh.targetWidth = s.targetWidth;
  fresh.targetHeight = s.targetHeight;
  fresh.present = std::move(s.present);
  fresh.rendererName = s.rendererName;
  fresh.glContext = s.glContext;
  fresh.glGeneration = s.glGeneration;
  // Moved rather than dropped, so the deletions just queued above still happen later.
  fresh.garbage = std::move(s.garbage);
  fresh.mouseX = s.mouseX;
  fresh.mouseY = s.mouseY;
  // Move-assigning over the singleton leaves every Node* or Texture* taken before this call
  // dangling.
  s = std::move(fresh);
  // The new root takes a fresh handle from the counter, which is not reset, so it differs from the
  // old root's handle.
  s.root = newHandle();
  s.nodes[s.root].kind = EngineNodeKind::Pivot;
}

void iSetAntiAlias(int on) {
  // Any nonzero value is stored as 1, so the getter only ever returns 0 or 1.
  state().antiAlias = on ? 1 : 0;
}
int iAntiAliasSetting() {
  return state().antiAlias;
}

// --- Nodes ---------------------------------------------------------------------------------

EngineHandle iCreatePivot(EngineHandle parent) {
  return createNode(EngineNodeKind::Pivot, parent);
}

EngineHandle iCreateCamera(EngineHandle parent) {
  // Creating a camera also makes it the active one, so the most recently created camera wins
  // unless iActiveCamera says otherwise.
  const EngineHandle camera = createNode(EngineNodeKind::Camera, parent);
  state().activeCamera = camera;
  return camera;
}

EngineHandle iCreateEmptyMesh(EngineHandle parent) {
  return createNode(EngineNodeKind::Mesh, parent);
}

EngineHandle iCreateLight(uint32_t colour, float radius, EngineHandle parent) {
  const EngineHandle light = createNode(EngineNodeKind::Light, parent);
  Node* node = findNode(light);
  node->lightColour = colour;
  // A radius that is not finite and positive is ignored, and the light keeps Node's default
  // radius. The colour is stored as given.
  if (std::isfinite(radius) && radius > 0) node->radius = radius;
  return light;
}

void iFreeNode(EngineHandle node) {
  EngineState& s = state();
  Node* n = findNode(node);
  // The root can never be freed, and unknown handles are ignored.
  if (!n || node == s.root) return;
  // Unlinks from the parent first, so the parent's child list never holds a freed handle.
  detach(s, node, *n);
  // Collects the subtree breadth-first while erasing it. The list grows inside the loop, hence the
  // index instead of a range-for. Example: with root→A→{B,C} and B→D, freeing A erases A, B, C,
  // then D.
  std::vector<EngineHandle> doomed = {node};
  for (size_t i = 0; i < doomed.size(); ++i) {
    auto it = s.nodes.find(doomed[i]);
    // Skips a handle that is no longer in the table, so a stale entry cannot end the walk early.
    if (it == s.nodes.end()) continue;
    for (EngineHandle child : it->second.children) doomed.push_back(child);
    // Each doomed node's GPU buffers are queued before the node is erased; otherwise their GL
    // names would be lost with it.
    for (auto& buffer : it->second.buffers) discardGpu(buffer.gpu);
    // A freed active camera is unset here; iActiveCameraNode also checks the kind, so it would
    // report 0 either way.
    if (s.activeCamera == doomed[i]) s.activeCamera = 0;
    s.nodes.erase(it);
  }
}

void iAddChildNode(EngineHandle parent, EngineHandle child) {
  // Unlike createNode, an unknown parent refuses the move, while 0 still means the root.
  if (parent != 0 && !findNode(parent)) return;
  attach(parent, child);
}

void iParentNode(EngineHandle node, EngineHandle parent) {
  // The same operation as iAddChildNode with the arguments in the opposite order.
  iAddChildNode(parent, node);
}

EngineHandle iNodeParent(EngineHandle node) {
  // Returns 0 both for the root, whose parent is 0, and for unknown handles.
  const Node* n = findNode(node);
  return n ? n->parent : 0;
}

EngineHandle iNodeRootScene() {
  return state().root;
}

EngineHandle iNodeChildren(EngineHandle node, int index) {
  const Node* n = findNode(node);
  // Children are kept in attach order. An out-of-range or negative index gives 0 rather than
  // failing.
  if (!n || index < 0 || size_t(index) >= n->children.size()) return 0;
  return n->children[size_t(index)];
}

int iNodeChildCount(EngineHandle node) {
  const Node* n = findNode(node);
  return n ? int(n->children.size()) : 0;
}

EngineNodeKind iNodeKind(EngineHandle node) {
  const Node* n = findNode(node);
  // Unknown handles report EngineNodeKind::None, which lets callers test whether a node exists.
  return n ? n->kind : EngineNodeKind::None;
}

void iPositionNode(EngineHandle node, float x, float y, float z) {
  Node* n = findNode(node);
  // Position, rotation and scale are local, relative to the parent. They replace the old values
  // outright.
  if (n && finite3(x, y, z)) n->position = {x, y, z};
}

void iRotateNode(EngineHandle node, float x, float y, float z) {
  Node* n = findNode(node);
  if (n && finite3(x, y, z)) n->rotation = {x, y, z};
}

void iScaleNode(EngineHandle node, float x, float y, float z) {
  Node* n = findNode(node);
  if (n && finite3(x, y, z)) n->scale = {x, y, z};
}

void iTurnNode(EngineHandle node, float x, float y, float z) {
  Node* n = findNode(node);
  if (!n || !finite3(x, y, z)) return;
  // The turn is multiplied on the right, so it acts about the node's own axes after its current
  // rotation. Converting back to Euler angles may give angles that differ from simply adding the
  // turn, even though they describe the same rotation.
  const Mat4 turned = Mat4::rotationEuler(n->rotation) * Mat4::rotationEuler({x, y, z});
  n->rotation = eulerFromRotation(turned);
}

void iMoveNode(EngineHandle node, float x, float y, float z) {
  Node* n = findNode(node);
  if (!n || !finite3(x, y, z)) return;
  // The step is rotated into the node's current orientation, so the node moves along its own axes.
  // Scale is not applied, so the step keeps its length.
  n->position = n->position + Mat4::rotationEuler(n->rotation).transformVector({x, y, z});
}

void iNodePositionP(EngineHandle node, EngineVec3* out) {
  const Node* n = findNode(node);
  // Unknown nodes report (0, 0, 0) rather than leaving `out` untouched.
  put(out, n ? n->position : Vec3d{});
}

void iNodeRotation(EngineHandle node, EngineVec3* out) {
  const Node* n = findNode(node);
  put(out, n ? n->rotation : Vec3d{});
}

void iNodeScale(EngineHandle node, EngineVec3* out) {
  const Node* n = findNode(node);
  put(out, n ? n->scale : Vec3d{});
}

void iNodeAbsolutePosition(EngineHandle node, EngineVec3* out) {
  // Taken from the world matrix, so parents' rotation and scale are included. Unknown nodes give
  // (0, 0, 0).
  put(out, findNode(node) ? worldMatrix(node).translationPart() : Vec3d{});
}

void iNodeAbsoluteRotation(EngineHandle node, EngineVec3* out) {
  put(out, findNode(node) ? eulerFromRotation(worldMatrix(node).rotationPart()) : Vec3d{});
}

// Copies the world matrix in Mat4's storage order, with translation at 12 to 14, which toTexture
// in studio.cpp also relies on. An unknown node gets all zeros, not an identity.
void iNodeAbsoluteMatrix(EngineHandle node, float out[16]) {
  if (!out) return;
  if (!findNode(node)) {
    std::fill(out, out + 16, 0.0f);
    return;
  }
  const Mat4 world = worldMatrix(node);
  for (int i = 0; i < 16; ++i) out[i] = float(world.m[i]);
}

// World matrices are computed on demand by worldMatrix, so there is nothing to refresh.
void iUpdateAbsolutePositionNode(EngineHandle) {}

void iVisibleNode(EngineHandle node, bool on) {
  // Hiding a node hides its whole subtree through visibleInScene. iNodeVisible reports only this
  // node's own flag.
  if (Node* n = findNode(node)) n->visible = on;
}

bool iNodeVisible(EngineHandle node) {
  const Node* n = findNode(node);
  return n && n->visible;
}

// --- Camera and light ----------------------------------------------------------------------

void iNearValueCamera(EngineHandle camera, float value) {
  Node* n = findNode(camera, EngineNodeKind::Camera);
  // Near and far are checked separately: each must be finite and positive, but nothing keeps near
  // below far.
  if (n && std::isfinite(value) && value > 0) n->nearValue = value;
}

void iFarValueCamera(EngineHandle camera, float value) {
  Node* n = findNode(camera, EngineNodeKind::Camera);
  if (n && std::isfinite(value) && value > 0) n->farValue = value;
}

void iFOVCamera(EngineHandle camera, float degrees) {
  Node* n = findNode(camera, EngineNodeKind::Camera);
  // Only angles strictly between 0 and 180 degrees are taken; anything else leaves the old value.
  if (n && std::isfinite(degrees) && degrees > 0 && degrees < 180) n->fov = degrees;
}

void iActiveCamera(EngineHandle camera) {
  if (findNode(camera, EngineNodeKind::Camera)) state().activeCamera = camera;
}

EngineHandle iActiveCameraNode() {
  // Checks the kind again, so a camera freed or replaced since it was made active reports 0.
  return findNode(state().activeCamera, EngineNodeKind::Camera) ? state().activeCamera : 0;
}

void iTypeLight(EngineHandle light, int type) {
  // The type is stored without a range check.
  if (Node* n = findNode(light, EngineNodeKind::Light)) n->lightType = type;
}

void iRadiusLight(EngineHandle light, float radius) {
  Node* n = findNode(light, EngineNodeKind::Light);
  if (n && std::isfinite(radius) && radius > 0) n->radius = radius;
}

float iLightRadius(EngineHandle light) {
  const Node* n = findNode(light, EngineNodeKind::Light);
  // A handle that is not a light reports a radius of 0.
  return n ? n->radius : 0.0f;
}

void iAmbientLight(uint32_t colour) {
  state().ambient = colour;
}
uint32_t iAmbientLightColour() {
  return state().ambient;
}

// --- Meshes --------------------------------------------------------------------------------

namespace {

// Upper bound on buffers per mesh, checked in iAddBufferMesh.
constexpr int kMaxBuffers = 4096;

// Buffers are indexed from 0 in creation order. The pointer goes stale once iAddBufferMesh resizes
// the vector.
MeshBuffer* findBuffer(EngineHandle mesh, int buffer) {
  Node* n = findNode(mesh, EngineNodeKind::Mesh);
  if (!n || buffer < 0 || size_t(buffer) >= n->buffers.size()) return nullptr;
  return &n->buffers[size_t(buffer)];
}

}  // namespace

void iAddBufferMesh(EngineHandle mesh, int count) {
  Node* n = findNode(mesh, EngineNodeKind::Mesh);
  // Written as `count > kMaxBuffers - size` so the sum cannot overflow. A request that would pass
  // the cap is refused entirely, not clamped: with 4000 buffers, adding 100 fails because 100 >
  // 96.
  if (!n || count <= 0 || count > kMaxBuffers - int(n->buffers.size())) return;
  n->buffers.resize(n->buffers.size() + size_t(count));
}

void iAddMVerticesMesh(EngineHandle mesh, const EngineVertex* vertices, int count, int buffer) {
  MeshBuffer* b = findBuffer(mesh, buffer);
  if (!b || !vertices || count <= 0) return;
  // Vertices are appended to the buffer's existing ones. `count` is trusted to match the caller's
  // array.
  b->vertices.insert(b->vertices.end(), vertices, vertices + count);
  for (int i = 0; i < count; ++i) {
    // Any vertex whose top colour byte is not 0xFF marks the buffer as having vertex alpha.
    // Nothing here ever clears the mark.
    if ((vertices[i].colour >> 24) != 0xFF) b->vertexAlpha = true;
  }
  // The version bump marks the buffer changed. meshVertexArray uploads it again, and studio.cpp's
  // shadow and occlusion hashes include it.
  ++b->version;
}

void iAddFaceMesh(EngineHandle mesh, int a, int b, int c, int buffer) {
  MeshBuffer* mb = findBuffer(mesh, buffer);
  if (!mb) return;
  // Indices are stored as given, without checking them against the vertex count.
  mb->indices.insert(mb->indices.end(), {a, b, c});
  ++mb->version;
}

int iMeshBufferCount(EngineHandle mesh) {
  const Node* n = findNode(mesh, EngineNodeKind::Mesh);
  return n ? int(n->buffers.size()) : 0;
}

int iMeshVertexCount(EngineHandle mesh, int buffer) {
  const MeshBuffer* b = findBuffer(mesh, buffer);
  return b ? int(b->vertices.size()) : 0;
}

int iMeshFaceCount(EngineHandle mesh, int buffer) {
  const MeshBuffer* b = findBuffer(mesh, buffer);
  // Faces are counted as whole triangles: indices / 3.
  return b ? int(b->indices.size() / 3) : 0;
}

const EngineVertex* iMeshVertices(EngineHandle mesh, int buffer) {
  const MeshBuffer* b = findBuffer(mesh, buffer);
  // Null for an empty buffer. Otherwise the pointer is into the buffer's storage and may move on
  // the next vertex added.
  return b && !b->vertices.empty() ? b->vertices.data() : nullptr;
}

const int* iMeshIndices(EngineHandle mesh, int buffer) {
  const MeshBuffer* b = findBuffer(mesh, buffer);
  return b && !b->indices.empty() ? b->indices.data() : nullptr;
}

// --- Materials -----------------------------------------------------------------------------
// Every node kind carries a material (so flags set on a pivot can be read back); only meshes
// draw with theirs.

void iMaterialFlagNode(EngineHandle node, int flag, bool on) {
  Node* n = findNode(node);
  if (!n) return;
  if (on) {
    // `flag` may hold several bits; all of them are set or cleared together.
    n->material.flags |= flag;
  } else {
    n->material.flags &= ~flag;
  }
}

void iMaterialTypeNode(EngineHandle node, int type) {
  if (Node* n = findNode(node)) n->material.type = type;
}

void iMaterialTextureNode(EngineHandle node, EngineHandle texture, int layer) {
  Node* n = findNode(node);
  // Layers 0 to 3 are accepted; other layer numbers are ignored.
  if (!n || layer < 0 || layer > 3) return;
  // An unknown texture handle is refused and the layer keeps its old texture.
  if (texture != 0 && !findTexture(texture)) return;  // 0 clears the layer
  n->material.textures[layer] = texture;
}

void iDiffuseColorNode(EngineHandle node, uint32_t colour) {
  if (Node* n = findNode(node)) n->material.diffuse = colour;
}

void iEmissiveColorNode(EngineHandle node, uint32_t colour) {
  if (Node* n = findNode(node)) n->material.emissive = colour;
}

void iAmbientColorNode(EngineHandle node, uint32_t colour) {
  if (Node* n = findNode(node)) n->material.ambient = colour;
}

void iGlobalColorNode(EngineHandle node, uint32_t colour) {
  if (Node* n = findNode(node)) n->material.global = colour;
}

EngineMaterial iNodeMaterial(EngineHandle node) {
  const Node* n = findNode(node);
  // Every node kind has a material, so any existing node returns its own.
  if (n) return n->material;
  // For an unknown node the four colours, alpha included, are 0. Every other field keeps
  // EngineMaterial's defaults.
  EngineMaterial none;
  none.diffuse = none.ambient = none.emissive = none.global = 0;
  return none;
}

// --- Pointer -------------------------------------------------------------------------------

int iGetMouseX() {
  // Pointer coordinates are only stored here, as last set through iSetMousePosition, and survive
  // iInitEngine.
  return state().mouseX;
}
int iGetMouseY() {
  return state().mouseY;
}

void iSetMousePosition(int x, int y) {
  state().mouseX = x;
  state().mouseY = y;
}
