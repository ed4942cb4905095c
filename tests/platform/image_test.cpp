// Texture2D: pixels of PNGs written at test time (row order, clamping, bilinear sampling), the
// asset type by name, and clear errors for damaged files.
#include "platform/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "platform/content.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "support/test_dir.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Stands in for a game component in the content test: its one field lets a texture path in JSON
// turn into a loaded Texture2D.
struct TextureHolderForTest : Component {
    std::shared_ptr<Texture2D> texture;
};
// The initializer registers the type during static initialization, before a test body runs. The
// two strings have to match the "type" value and the field key in the JSON documents below.
const bool kHolder = RegisterComponent<TextureHolderForTest>(
    "TextureHolderForTest",
    [](Fields<TextureHolderForTest>& f) { f.Field("texture", &TextureHolderForTest::texture); });

// A 3×2 image as a PNG stores it: top row first. Top: red, green, blue; bottom: white, black,
// half-transparent grey.
const uint8_t kTopDown[2][3][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
    {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 64}},
};

// Encodes tightly packed RGBA rows, first row on top, without touching the disk. The stride is w *
// 4 bytes, so 12 for the 3-pixel rows of kTopDown.
std::vector<uint8_t> PngOf(const uint8_t* rgba, int w, int h) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            // Appending keeps the result right however many pieces the encoder hands over.
            v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba, w * 4);
    return out;
}

// Gives each test a fresh resource root holding textures/tiny.png, which the tests load as
// "textures/tiny".
class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = testing_support::FreshTestDir("twinblade-image");
        fs::create_directories(root / "textures");
        Resources::SetRoot(root);
        Files::WriteAtomic(root / "textures" / "tiny.png", PngOf(&kTopDown[0][0][0], 3, 2));
    }
    void TearDown() override {
        // The root is static state shared by the whole process, so it is cleared before its
        // directory goes; otherwise later tests would look in a deleted folder.
        Resources::SetRoot({});
        fs::remove_all(root);
    }
    // One 8-bit step is 1/255, about 0.0039, so a tolerance of 1e-6 forgives float rounding but
    // not a channel that is off by one.
    static void ExpectColor(const Color& c, float r, float g, float b, float a) {
        EXPECT_NEAR(c.r, r, 1e-6f);
        EXPECT_NEAR(c.g, g, 1e-6f);
        EXPECT_NEAR(c.b, b, 1e-6f);
        EXPECT_NEAR(c.a, a, 1e-6f);
    }
    fs::path root;
};

TEST_F(ImageTest, ReadsPixelsWithRowZeroAtTheBottom) {
    auto tex = Resources::Load<Texture2D>("textures/tiny");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->name, "tiny");
    ASSERT_EQ(tex->width(), 3);
    ASSERT_EQ(tex->height(), 2);
    ExpectColor(tex->GetPixel(0, 1), 1, 0, 0, 1);  // the file's top row
    ExpectColor(tex->GetPixel(1, 1), 0, 1, 0, 1);
    ExpectColor(tex->GetPixel(2, 1), 0, 0, 1, 1);
    ExpectColor(tex->GetPixel(0, 0), 1, 1, 1, 1);
    ExpectColor(tex->GetPixel(1, 0), 0, 0, 0, 1);
    // Colour is not multiplied by alpha: the grey stays 128/255 although its alpha is 64/255.
    ExpectColor(tex->GetPixel(2, 0), 128 / 255.f, 128 / 255.f, 128 / 255.f, 64 / 255.f);
}

TEST_F(ImageTest, ClampsCoordinatesOutsideTheImage) {
    auto tex = Resources::Load<Texture2D>("textures/tiny");
    ASSERT_TRUE(tex);
    struct Case {
        int x, y, insideX, insideY;
    };
    // Each axis clamps by itself. With width 3, x = 3 is the first column outside and becomes 2;
    // (1, 7) keeps x = 1 and only its y drops to 1.
    for (const Case& c : {Case{-1, 0, 0, 0}, Case{-50, -50, 0, 0}, Case{3, 0, 2, 0},
                          Case{1, 7, 1, 1}, Case{99, 99, 2, 1}, Case{2, -3, 2, 0}}) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(tex->GetPixel(c.x, c.y), tex->GetPixel(c.insideX, c.insideY));
    }
}

TEST_F(ImageTest, SamplesBilinearlyBetweenPixelCentres) {
    auto tex = Resources::Load<Texture2D>("textures/tiny");
    ASSERT_TRUE(tex);
    // Centre of pixel (1, 0): exactly black.
    ExpectColor(tex->GetPixelBilinear(1.5f / 3, 0.5f / 2), 0, 0, 0, 1);
    // Halfway between the centres of white (0, 0) and black (1, 0).
    ExpectColor(tex->GetPixelBilinear(1.f / 3, 0.5f / 2), 0.5f, 0.5f, 0.5f, 1);
    // Halfway between white (0, 0) and red (0, 1): the vertical blend.
    ExpectColor(tex->GetPixelBilinear(0.5f / 3, 0.5f), 1, 0.5f, 0.5f, 1);
    // The corners clamp to the corner pixels.
    ExpectColor(tex->GetPixelBilinear(0, 0), 1, 1, 1, 1);
    // Pixel centres lie at (i + 0.5) / size, so u = 1 is half a pixel beyond the last centre. The
    // missing neighbour is the edge pixel itself, which leaves pure blue.
    ExpectColor(tex->GetPixelBilinear(1, 1), 0, 0, 1, 1);
    ExpectColor(tex->GetPixelBilinear(-3, 5), 1, 0, 0, 1);
}

TEST_F(ImageTest, WritesPngsThatReadBackPixelForPixel) {
    // These channels fall on whole bytes (51, 102, 153, 255), so the fill colour loses nothing in
    // the file.
    Texture2D tex(4, 3, Color(0.2f, 0.4f, 0.6f, 1.f));
    tex.SetPixel(0, 0, Color(1, 0, 0, 1));
    tex.SetPixel(3, 2, Color(0, 1, 0, 0.5f));
    // If this clamped as GetPixel does, it would land on (3, 2) and wipe the green pixel checked
    // at the end.
    tex.SetPixel(9, 9, Color(0, 0, 0, 0));  // outside: ignored
    ASSERT_TRUE(tex.WritePng(root / "textures" / "written.png"));
    auto back = Resources::Load<Texture2D>("textures/written");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 4);
    ASSERT_EQ(back->height(), 3);
    // The marked pixels sit in opposite corners, so a flipped or mirrored image would differ here.
    // Row order on reading is pinned by the first test, which makes this a check of the writer
    // too.
    EXPECT_EQ(back->rgba(), tex.rgba());
    // 0.5 * 255 is 127.5, and the expected 128 shows that storing rounds up here instead of
    // truncating.
    ExpectColor(back->GetPixel(3, 2), 0, 1, 0, 128 / 255.f);
}

TEST_F(ImageTest, ContentNamesTexturesByAssetName) {
    Engine engine;
    const Json doc = ParseJson(R"({"objects": [{"name": "Noise", "components": [
        {"type": "TextureHolderForTest", "texture": "textures/tiny"}]}]})",
                               "scene.json");
    auto roots = LoadSceneDocument(engine, doc, "scene.json");
    ASSERT_EQ(roots.size(), 1u);
    auto* holder = roots[0]->GetComponent<TextureHolderForTest>();
    ASSERT_TRUE(holder && holder->texture);
    EXPECT_EQ(holder->texture->width(), 3);

    const Json missing = ParseJson(R"({"objects": [{"name": "Noise", "components": [
        {"type": "TextureHolderForTest", "texture": "textures/none"}]}]})",
                                   "missing.json");
    try {
        LoadSceneDocument(engine, missing, "missing.json");
        FAIL() << "a missing texture loaded";
    } catch (const ContentError& e) {
        // A name that finds no texture is blamed on the document that uses it, whereas a damaged
        // image is blamed on the image file.
        EXPECT_EQ(e.file(), "missing.json");
        EXPECT_EQ(e.message(), "no texture named 'textures/none'");
    }
}

TEST_F(ImageTest, DamagedFilesRaiseErrorsNamingTheFile) {
    auto png = PngOf(&kTopDown[0][0][0], 3, 2);
    // The truncated case keeps the PNG signature, so it gets past a check of the first bytes and
    // fails only when the data runs out.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"truncated", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
    };
    for (auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before Load opens it.
        std::ofstream(root / "textures" / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        try {
            Resources::Load<Texture2D>("textures/" + name);
            // A non-fatal failure lets the remaining cases run.
            ADD_FAILURE() << "a damaged image loaded";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.file(), "textures/" + name + ".png");
            EXPECT_FALSE(e.message().empty());
        }
    }
}

}  // namespace
}  // namespace platform
