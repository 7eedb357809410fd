#include "ml/config/JsonFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;

// What the streams of a parse were handed: one line a start, one a member.
struct Handed {
    std::vector<std::string> lines;
    std::vector<JsonStream> streams() {
        auto stream = [this](std::vector<std::string> path, bool array) {
            const std::string name = path.back();
            return JsonStream{std::move(path), array, [this, name] { lines.push_back(name + " starts"); },
                              [this, name](std::string key, Json value) {
                                  lines.push_back(name + " " + key + "=" + value.dump());
                              }};
        };
        return {stream({"model", "vocab"}, false), stream({"added"}, true)};
    }
};

// The members of a streamed container are handed over in order, nested values whole, and the document
// keeps the container empty beside everything else, as a document of the whole file would have it.
TEST(JsonFile, StreamedContainersHandTheirMembersOverAndStayEmpty) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> handed;
        const char* document;
    };
    const Case cases[] = {
        {"an object and an array",
         R"({"added":[{"id":1,"content":"<a>"},2,[3]],"model":{"type":"BPE","vocab":{"a":0,"b":{"c":[1]}},"x":1}})",
         {"added starts", R"(added ={"content":"<a>","id":1})", "added =2", "added =[3]", "vocab starts",
          "vocab a=0", R"(vocab b={"c":[1]})"},
         R"({"added":[],"model":{"type":"BPE","vocab":{},"x":1}})"},
        {"another type at a streamed path is kept",
         R"({"added":{"a":1},"model":{"vocab":[1,2]}})",
         {},
         R"({"added":{"a":1},"model":{"vocab":[1,2]}})"},
        {"the same key elsewhere is no stream",
         R"({"vocab":{"a":1},"other":{"added":[1]}})",
         {},
         R"({"other":{"added":[1]},"vocab":{"a":1}})"},
        {"a key given twice starts over",
         R"({"added":[1],"added":[2]})",
         {"added starts", "added =1", "added starts", "added =2"},
         R"({"added":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handed handed;
        std::string error;
        const std::optional<Json> document = parseBoundedJson(c.text, &error, handed.streams());
        ASSERT_TRUE(document) << error;
        EXPECT_EQ(handed.lines, c.handed);
        EXPECT_EQ(document->dump(), c.document);
    }
}

// Members count towards the depth limit as the rest of the document does, and a fault inside one
// fails the parse.
TEST(JsonFile, AStreamedMemberNestedTooDeepOrBrokenFailsTheParse) {
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const std::pair<std::string, const char*> cases[] = {
        {R"({"added":[)" + deep + "]}", "nests deeper than 32 levels"},
        {R"({"model":{"vocab":{"a":)" + deep + "}}}", "nests deeper than 32 levels"},
        {R"({"added":[{"id":1,}]})", "is not valid JSON"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        Handed handed;
        std::string error;
        EXPECT_FALSE(parseBoundedJson(text, &error, handed.streams()));
        EXPECT_EQ(error, message);
    }
}

} // namespace
