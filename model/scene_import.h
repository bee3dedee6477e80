// The model library's own step from an assimp scene to a Model, for the
// library's readers other than a file's (model/arrays.cpp): the same
// limits, checks, normals, colours and bounds as LoadModel's. Internal:
// installed with neither library, and no public header includes it.
#pragma once

#include <string>

#include "model/model.h"

struct aiScene;

namespace qvx::model {

// The scene's meshes, placed by its node graph, as a Model; false with a
// one-line reason as LoadModel gives it.
bool ModelFromScene(const aiScene* scene, const LoadOptions& options, Model* model, std::string* error);

}  // namespace qvx::model
