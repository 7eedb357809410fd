#pragma once

#include "ml/safetensors/SafetensorsFile.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The tensors of a model folder: `model.safetensors`, or the shards that
// `model.safetensors.index.json` names. Every shard is checked when the folder is opened.
class ModelWeights {
public:
    // Nothing, with `error` set, when a shard is missing or unsound, the index names a file outside
    // the folder or a tensor the shard lacks, or two shards hold the same tensor.
    static std::unique_ptr<ModelWeights> open(const std::string& folder, std::string* error);

    const SafeTensor* find(const std::string& name) const;
    // Every tensor name, in order.
    std::vector<std::string> names() const;

private:
    std::vector<std::unique_ptr<SafetensorsFile>> m_files;
    std::map<std::string, const SafeTensor*> m_tensors;
};
