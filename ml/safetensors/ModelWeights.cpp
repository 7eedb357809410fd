/*
 * Gathers the tensors of one or more safetensors files into a single name lookup. Opening reads
 * the index if there is one, opens each distinct shard once, merges their tensors and finally
 * checks that the names the index promised are there. The object owns the files, and the lookup
 * points into them, so a found tensor must not be used after the object is gone.
 */
#include "ml/safetensors/ModelWeights.h"

#include "ml/config/JsonConfig.h"

#include <filesystem>
#include <set>

namespace {

// A shard named by the index must be a plain file of the same folder.
bool isPlainFileName(const std::string& name) {
    // An embedded NUL is refused because system calls take paths as C strings and would stop at
    // it, opening a different name from the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

std::unique_ptr<ModelWeights> ModelWeights::open(const std::string& folder, std::string* error) {
    const std::filesystem::path base(folder);
    std::unique_ptr<ModelWeights> weights(new ModelWeights);
    std::map<std::string, std::string> wanted; // tensor → shard, from the index
    std::vector<std::string> shards;
    std::set<std::string> listed;
    // An index takes precedence over a single model.safetensors; without one, `wanted` stays empty
    // and the last check has nothing to do.
    if (std::filesystem::exists(base / "model.safetensors.index.json")) {
        std::optional<JsonConfig> index =
            JsonConfig::load((base / "model.safetensors.index.json").string(), error);
        if (!index)
            return nullptr;
        const auto map = index->json().find("weight_map");
        if (map == index->json().end() || !map->is_object()) {
            *error = "the weight index has no weight_map";
            return nullptr;
        }
        for (const auto& [tensor, shard] : map->items()) {
            if (!shard.is_string() || !isPlainFileName(shard.get<std::string>())) {
                *error = "the weight index names an unsafe shard for " + tensor;
                return nullptr;
            }
            wanted.emplace(tensor, shard.get<std::string>());
            // Many tensors usually share a shard; insert reports true just the first time, so a
            // shard is not opened twice and its tensors do not collide with themselves.
            if (listed.insert(shard.get<std::string>()).second)
                shards.push_back(shard.get<std::string>());
        }
    } else {
        shards.push_back("model.safetensors");
    }
    for (const std::string& shard : shards) {
        std::unique_ptr<SafetensorsFile> file = SafetensorsFile::open((base / shard).string(), error);
        if (!file)
            return nullptr;
        for (const auto& [name, tensor] : file->tensors()) {
            if (!weights->m_tensors.emplace(name, &tensor).second) {
                *error = "two shards hold the tensor " + name;
                return nullptr;
            }
        }
        // Moving the unique_ptr hands over ownership without moving the file object, so the
        // addresses stored above still hold.
        weights->m_files.push_back(std::move(file));
    }
    // Runs after all shards are merged; tensors that the index does not list are kept and can be
    // found as well.
    for (const auto& [tensor, shard] : wanted) {
        if (!weights->m_tensors.count(tensor)) {
            *error = "the shard " + shard + " lacks the tensor " + tensor;
            return nullptr;
        }
    }
    return weights;
}

const SafeTensor* ModelWeights::find(const std::string& name) const {
    const auto it = m_tensors.find(name);
    return it == m_tensors.end() ? nullptr : it->second;
}

std::vector<std::string> ModelWeights::names() const {
    std::vector<std::string> result;
    for (const auto& entry : m_tensors)
        result.push_back(entry.first);
    return result;
}
