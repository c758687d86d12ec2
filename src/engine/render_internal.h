// What the classic renderer shares with the studio look's renderer (internal).
#pragma once

#include <vector>

#include "engine_internal.h"

namespace kestrum::engine_detail {

// A visible mesh or light of the frame, with its world transform.
struct DrawItem {
  EngineHandle handle;
  Node* node;
  Mat4 world;
  double depth;  // view-space z of the node's origin, for sorting blended meshes
  bool blended;
};

// Texture units: the studio look uses units 0 and 1 for the layers, as the classic look does,
// and 2 to 4 for its own maps; the upload unit stays clear of them all.
inline constexpr int kStudioLastUnit = 4;

// A linked program of the two shader sources, `occlusionAttribute` (when not null) bound to
// attribute location 5; 0 with the compile or link log on stderr.
unsigned linkGlProgram(const char* vertexSource, const char* fragmentSource,
                       const char* occlusionAttribute = nullptr);
void setMatrixUniform(int location, const Mat4& m);
// Binds a material's layers 0 and 1 to units 0 and 1 with the sampler of its filter flags.
void bindMaterialLayers(const EngineMaterial& m);
// The vertex array of a mesh buffer (uploaded again when it changed) and its index count.
unsigned meshVertexArray(MeshBuffer& b, int* indexCount);

// Draws the frame in the studio look (render.cpp has set up the frame and cleans up after).
void drawStudioScene(const Mat4& view, const Mat4& projection, std::vector<DrawItem>& meshes,
                     const std::vector<DrawItem>& lights);
// Deletes the studio look's GL objects when their context is current; forgets them otherwise.
void releaseStudioGraphics();

}  // namespace kestrum::engine_detail
