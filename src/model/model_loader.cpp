// LoadA3DModel: builds what the A3D reader finds into engine nodes, material by material.
#include <algorithm>
#include <cctype>

#include "model/model.h"
#include "state/app_state.h"
#include "system/system.h"
#include "texture/texture.h"

namespace kestrum {
namespace {

// Model files are small; anything this large is not one of ours.
constexpr size_t kMaxModelBytes = size_t{256} << 20;
// Used for materials whose blend mode is 2 (see mesh).
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kTranslucentWhite = 0x78FFFFFFu;

// Empties App.MaterialTable when the load ends, however it ends.
struct MaterialTableGuard {
  // The table is cleared on entry as well as on exit, so materials from an earlier model can never
  // match names in this one.
  MaterialTableGuard() { App.MaterialTable.clear(); }
  ~MaterialTableGuard() { App.MaterialTable.clear(); }
};

std::string withSlashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Case-insensitive test of the end of the name: "BIN/SHADOW.A3D" matches, and so does any name
// ending in shadow.a3d.
bool endsWithShadowModelName(std::string_view fileName) {
  constexpr std::string_view kShadow = "shadow.a3d";
  if (fileName.size() < kShadow.size()) return false;
  std::string_view tail = fileName.substr(fileName.size() - kShadow.size());
  return std::equal(tail.begin(), tail.end(), kShadow.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// Only these exact values count (they are not bit tests), and the same holds for isUnlitEffect.
bool isWhiteEffect(int32_t flags) {
  return flags == 1 || flags == 5 || flags == 9;
}

bool isUnlitEffect(int32_t flags) {
  return flags == 16 || flags == 17 || flags == 24 || flags == 25;
}

class ModelBuilder : public A3DVisitor {
 public:
  ModelBuilder(EngineHandle root, bool shadowModel) : root_(root), shadowModel_(shadowModel) {}

  // Materials arrive in file order before every texture record, so texture() can find them by name
  // in the table.
  void material(const A3DMaterial& m) override {
    MaterialEntry entry;
    entry.Name = m.name;
    entry.BlendMode = m.blendMode;
    entry.EffectFlags = m.effectFlags;
    App.MaterialTable.push_back(std::move(entry));
  }

  void texture(const A3DTexture& t) override {
    // Layers 5 and above are dropped before any file is read. Layer 4 and negative layers are
    // still prepared, but they are bound to nothing.
    if (t.layer >= 5) return;
    // The model's folder is the working directory, so relative names resolve against it.
    EngineHandle handle = PrepareTexture(withSlashes(t.fileName));
    if (handle <= 0 || t.layer < 0 || t.layer > 3) return;
    // Every material with this name receives the texture, so duplicate names share it.
    for (MaterialEntry& entry : App.MaterialTable) {
      if (entry.Name != t.materialName) continue;
      // The layer 0 file name is later registered as the name of each mesh that uses this
      // material.
      if (t.layer == 0) entry.Layer0FileName = std::string(sys::fileNamePart(t.fileName));
      entry.LayerTexture[t.layer] = handle;
      entry.LayerFlags[t.layer] = t.layerFlags;
      entry.LayerValue[t.layer] = t.layerValue;
    }
  }

  // The object is copied even when the limit is reached; a zero pivot_ then makes its meshes and
  // endObject do nothing.
  void beginObject(const A3DObject& object) override {
    object_ = object;
    pivot_ = 0;
    if (nodes_ >= kMaxModelNodes) return;
    ++nodes_;
    pivot_ = iCreatePivot(0);
    iMaterialFlagNode(pivot_, kFlagFog, false);
    iMaterialFlagNode(pivot_, kFlagAntiAlias, true);
    iMaterialFlagNode(pivot_, kFlagBilinear, true);
    iMaterialFlagNode(pivot_, kFlagTrilinear, true);
    iMaterialFlagNode(pivot_, kFlagAnisotropic, true);
    RegisterNode(pivot_, object.name);
  }

  void mesh(const A3DMesh& m) override {
    // Meshes of an object that got no pivot, or meshes past the node limit, are read but not
    // built.
    if (pivot_ == 0 || nodes_ >= kMaxModelNodes) return;
    ++nodes_;
    EngineHandle mesh = iCreateEmptyMesh(0);
    iAddBufferMesh(mesh, 1);
    for (const A3DVertex& v : m.vertices) {
      EngineVertex ev{};
      ev.x = v.position[0];
      ev.y = v.position[1];
      ev.z = v.position[2];
      ev.nx = v.normal[0];
      ev.ny = v.normal[1];
      ev.nz = v.normal[2];
      ev.colour = packVertexColour(v);
      ev.u = v.uv[0];
      ev.v = v.uv[1];
      ev.u2 = v.uv2[0];
      ev.v2 = v.uv2[1];
      iAddMVerticesMesh(mesh, &ev, 1, 0);
    }
    for (const auto& face : m.faces) iAddFaceMesh(mesh, face[0], face[1], face[2], 0);

    iMaterialFlagNode(mesh, kFlagLighting, true);
    iMaterialFlagNode(mesh, kFlagNormalizeNormals, true);
    iMaterialFlagNode(mesh, kFlagFog, false);

    // The count spans every material entry with the mesh's name. For example, layer 0 and layer 1
    // textures give 2, which selects the detail material.
    int layersBound = 0;
    bool white = false;
    bool sphereMap = false;
    for (const MaterialEntry& entry : App.MaterialTable) {
      if (entry.Name != m.materialName) continue;
      RegisterNode(mesh, entry.Layer0FileName);
      if (isWhiteEffect(entry.EffectFlags)) white = true;
      if (isUnlitEffect(entry.EffectFlags)) iMaterialFlagNode(mesh, kFlagLighting, false);
      if (entry.BlendMode == 2) {
        white = true;
        iGlobalColorNode(mesh, kTranslucentWhite);
      }
      if (entry.LayerTexture[0] > 0) {
        iMaterialTextureNode(mesh, entry.LayerTexture[0], 0);
        if (entry.LayerFlags[0] > 63) sphereMap = true;
        ++layersBound;
      }
      for (int layer = 1; layer <= 3; ++layer) {
        if (entry.LayerTexture[layer] <= 0) continue;
        iMaterialTextureNode(mesh, entry.LayerTexture[layer], layer);
        ++layersBound;
      }
    }
    iMaterialTypeNode(mesh, layersBound >= 2 ? kMaterialDetail : kMaterialSolid);
    iMaterialFlagNode(mesh, kFlagAntiAlias, true);
    iMaterialFlagNode(mesh, kFlagBilinear, true);
    iMaterialFlagNode(mesh, kFlagTrilinear, true);
    iMaterialFlagNode(mesh, kFlagAnisotropic, true);
    // A white material or the shadow model forces white colours and cancels the sphere map,
    // whatever layer 0's flags are.
    if (white || shadowModel_) {
      iDiffuseColorNode(mesh, kWhite);
      iEmissiveColorNode(mesh, kWhite);
      iGlobalColorNode(mesh, kWhite);
      iAmbientColorNode(mesh, kWhite);
      sphereMap = false;
    }
    // The sphere map overrides the solid or detail type chosen above.
    if (sphereMap) iMaterialTypeNode(mesh, kMaterialSphereMap);
    iParentNode(mesh, pivot_);
    iPositionNode(mesh, 0, 0, 0);
    iRotateNode(mesh, 0, 0, 0);
  }

  // The pivot is attached and placed only after all its meshes hang under it at the origin; pivot_
  // is then cleared so a mesh outside an object is dropped.
  void endObject() override {
    if (pivot_ == 0) return;
    iParentNode(pivot_, root_);
    iPositionNode(pivot_, 0, 0, 0);
    iRotateNode(pivot_, 0, 0, 0);
    iPositionNode(pivot_, object_.position[0], object_.position[1], object_.position[2]);
    iRotateNode(pivot_, object_.rotation[0], object_.rotation[1], object_.rotation[2]);
    iUpdateAbsolutePositionNode(pivot_);
    pivot_ = 0;
  }

 private:
  EngineHandle root_;
  bool shadowModel_;
  EngineHandle pivot_ = 0;
  A3DObject object_;
  // Pivots and meshes are counted together against kMaxModelNodes.
  int nodes_ = 0;  // made so far, up to kMaxModelNodes
};

}  // namespace
}  // namespace kestrum

using namespace kestrum;

void RegisterNode(EngineHandle node, const std::string& name) {
  // Only spaces are trimmed; a name made only of spaces is registered as empty.
  size_t first = name.find_first_not_of(' ');
  std::string trimmed;
  if (first != std::string::npos)
    trimmed = name.substr(first, name.find_last_not_of(' ') - first + 1);
  App.TextureBindings.push_back(TextureBinding{node, std::move(trimmed)});
}

namespace {

// Builds `bytes` under `root`, in the model's folder (the working directory).
EngineHandle buildModel(EngineHandle root, const std::vector<uint8_t>& bytes, bool shadowModel) {
  // The guard is made before reading starts and is destroyed on both returns, so the global
  // material table is emptied on success and on failure.
  MaterialTableGuard materialTable;
  ModelBuilder builder(root, shadowModel);
  // On a bad header the root made by the caller is not returned.
  if (!readA3D(bytes.data(), bytes.size(), builder)) return 0;
  return root;
}

}  // namespace

EngineHandle LoadA3DModel(const std::string& path) {
  // The root is created before anything is read, which is why an unreadable file still yields a
  // childless pivot.
  EngineHandle root = iCreatePivot(0);

  sys::WorkingDirectoryGuard workingDirectory;
  const std::string folder = withSlashes(sys::folderPart(path));
  const std::string fileName(sys::fileNamePart(path));
  // Entering the model's folder makes relative texture names in the model resolve there; the guard
  // restores the previous directory on every return.
  if (!workingDirectory.enter(folder)) return root;
  // Files over 256 MiB are not read as models; when readFile gives nothing, the empty root is
  // returned.
  std::optional<std::vector<uint8_t>> bytes = sys::readFile(fileName, kMaxModelBytes);
  if (!bytes) return root;
  return buildModel(root, *bytes, endsWithShadowModelName(fileName));
}

EngineHandle LoadA3DModelData(const std::vector<uint8_t>& bytes, const std::string& folder) {
  EngineHandle root = iCreatePivot(0);
  sys::WorkingDirectoryGuard workingDirectory;
  if (!workingDirectory.enter(withSlashes(folder))) return root;
  // In-memory data never counts as the shadow model, whatever it holds.
  return buildModel(root, bytes, false);
}
