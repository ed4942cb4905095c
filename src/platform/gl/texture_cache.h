// GL copies of images, kept while they are drawn: an image is uploaded on first use (or again when
// its object was replaced) and its copy is dropped once nobody drew it for a while or it is gone.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/image.h"

namespace platform::gl {

class TextureCache {
  public:
    // `wrap`: GL_REPEAT for tiled materials, GL_CLAMP_TO_EDGE for sprites and glyphs.
    explicit TextureCache(GLenum wrap) : _wrap(wrap) {}
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The GL texture of `t` as drawn in `frame`; `fallback` for no image or an empty one.
    GLuint Get(const std::shared_ptr<Texture2D>& t, int64_t frame, GLuint fallback);
    // Drops copies unused for more than 120 frames or whose image is gone.
    void Evict(int64_t frame);

  private:
    struct Entry {
        GLuint id = 0;
        std::weak_ptr<const Texture2D> owner;
        int64_t lastUsed = 0;
    };
    GLenum _wrap;
    std::unordered_map<const Texture2D*, Entry> _textures;
};

}  // namespace platform::gl
