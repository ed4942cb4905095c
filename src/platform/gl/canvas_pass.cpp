// Canvas drawing: one streamed vertex and index buffer per frame, one draw per batch.
#include "platform/gl/canvas_pass.h"

#include <cstring>
#include <unordered_map>

#include "platform/canvas.h"
#include "platform/gl/shader.h"
#include "platform/gl/texture_cache.h"

namespace platform::gl {
namespace {

// Lays the interface over whatever the bound framebuffer already holds. Init runs once with a GL
// context current and builds the program, the vertex layout and a one-texel white texture. Each
// Draw then rebuilds the geometry from the engine, copies it into two buffers that only grow, and
// walks the batches in list order, so later ones land on top. Draw also advances the frame number
// that goes to the texture cache with each lookup and eviction.
const char* kCanvasVertex = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The texel is multiplied by the vertex colour, so a white texel leaves the plain vertex colour.
// Fragments with almost no alpha are dropped before blending.
const char* kCanvasFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 oColor;
void main() {
    vec4 c = texture(uTexture, vUv) * vColor;
    if (c.a <= 0.002) discard;
    oColor = c;
}
)";

}  // namespace

struct CanvasPass::Impl {
    ShaderProgram program;
    GLint screen = -1;
    GLuint vao = 0, vbo = 0, ibo = 0, white = 0;
    size_t vertexCapacity = 0, indexCapacity = 0;
    int64_t frame = 0;
    CanvasGeometry geometry;
    // Sprites and glyphs end at their edges: nothing wraps in from the other side.
    TextureCache textures{GL_CLAMP_TO_EDGE};

    ~Impl() {
        // A zero name means Init never made its objects, so there is nothing to delete here.
        if (!vao) return;
        glDeleteTextures(1, &white);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ibo);
        glDeleteVertexArrays(1, &vao);
    }

    GLuint Texture(const std::shared_ptr<Texture2D>& t) { return textures.Get(t, frame, white); }

    void Evict() { textures.Evict(frame); }
};

CanvasPass::CanvasPass() : _impl(std::make_unique<Impl>()) {}
CanvasPass::~CanvasPass() = default;

void CanvasPass::Init() {
    Impl& m = *_impl;
    m.program = ShaderProgram("canvas", kCanvasVertex, kCanvasFragment);
    m.screen = m.program.Uniform("uScreen");
    m.program.Use();
    // glUniform1i writes to the program in use, so Use has to come first. The 0 is a texture unit
    // and matches the GL_TEXTURE0 that Draw selects.
    glUniform1i(m.program.Uniform("uTexture"), 0);
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    // The vertex array records this binding, so binding the array in Draw brings the index buffer
    // back. GL_ARRAY_BUFFER is not recorded that way, which is why Draw binds the vertex buffer
    // itself.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(CanvasVertex),
                          reinterpret_cast<void*>(offsetof(CanvasVertex, position)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(CanvasVertex),
                          reinterpret_cast<void*>(offsetof(CanvasVertex, uv)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(CanvasVertex),
                          reinterpret_cast<void*>(offsetof(CanvasVertex, color)));
    glBindVertexArray(0);
    glGenTextures(1, &m.white);
    glBindTexture(GL_TEXTURE_2D, m.white);
    const uint8_t px[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    CheckGlError("creating the canvas buffers");
}

int CanvasPass::Draw(Engine& engine, int width, int height) {
    Impl& m = *_impl;
    if (!m.vao) return 0;
    // Counts frames with nothing to draw as well, so unused textures still age for the Evict call
    // below.
    ++m.frame;
    m.geometry.Clear();
    BuildCanvasGeometry(engine, m.geometry);
    int draws = 0;
    if (!m.geometry.batches.empty() && !m.geometry.indices.empty()) {
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        // Alpha has its own factors so that it adds up as coverage: a half-transparent quad over
        // an opaque pixel gives 0.5 + 1 * 0.5 = 1. With the colour factors it would give 0.25 +
        // 0.5 = 0.75 and leave a hole in the framebuffer's alpha.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        m.program.Use();
        glUniform2f(m.screen, float(width), float(height));
        glBindVertexArray(m.vao);
        const size_t vbytes = m.geometry.vertices.size() * sizeof(CanvasVertex);
        const size_t ibytes = m.geometry.indices.size() * sizeof(uint32_t);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        if (vbytes > m.vertexCapacity) {
            // At least doubling keeps reallocations rare: with room for 1000 bytes, a need of 1200
            // gives 2000 and a need of 5000 gives 5000.
            m.vertexCapacity = std::max(vbytes, m.vertexCapacity * 2);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertexCapacity), nullptr, GL_STREAM_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vbytes), m.geometry.vertices.data());
        if (ibytes > m.indexCapacity) {
            m.indexCapacity = std::max(ibytes, m.indexCapacity * 2);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indexCapacity), nullptr,
                         GL_STREAM_DRAW);
        }
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(ibytes), m.geometry.indices.data());
        glActiveTexture(GL_TEXTURE0);
        const uint32_t total = uint32_t(m.geometry.indices.size());
        for (const CanvasBatch& b : m.geometry.batches) {
            if (b.indexCount == 0 || b.firstIndex >= total) continue;
            // Keeps a batch inside the uploaded indices: of 90 in all, a batch of 45 from 60 draws
            // 30. The test above has ruled out a start at or past the end, so the subtraction
            // cannot wrap.
            const uint32_t count = std::min(b.indexCount, total - b.firstIndex);
            glBindTexture(GL_TEXTURE_2D, m.Texture(b.texture));
            glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(uintptr_t(b.firstIndex) * sizeof(uint32_t)));
            ++draws;
        }
        glBindVertexArray(0);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
    }
    m.Evict();
    CheckGlError("drawing the canvas");
    return draws;
}

}  // namespace platform::gl
