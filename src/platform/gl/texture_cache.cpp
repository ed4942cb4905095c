// Uploading images as mipmapped RGBA textures, and dropping the ones nobody draws.
#include "platform/gl/texture_cache.h"

namespace platform::gl {

// Maps image addresses to GL textures that the cache owns. Get stamps an entry with the frame and
// uploads if the entry is new or its image was replaced; Evict compares those stamps with its own
// argument, so both need the same frame counter.
TextureCache::~TextureCache() {
    for (auto& [k, t] : _textures) glDeleteTextures(1, &t.id);
}

GLuint TextureCache::Get(const std::shared_ptr<Texture2D>& t, int64_t frame, GLuint fallback) {
    if (!t || t->width() <= 0 || t->height() <= 0) return fallback;
    Entry& e = _textures[t.get()];
    e.lastUsed = frame;
    // A new image can reuse a dead one's address, so the weak owner must match too; otherwise the
    // same id gets the new pixels.
    if (e.id && !e.owner.expired() && e.owner.lock() == t) return e.id;
    if (!e.id) glGenTextures(1, &e.id);
    e.owner = t;
    glBindTexture(GL_TEXTURE_2D, e.id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t->rgba().data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(_wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(_wrap));
    return e.id;
}

void TextureCache::Evict(int64_t frame) {
    for (auto it = _textures.begin(); it != _textures.end();) {
        // An image last drawn in frame 100 survives frame 220 and goes in 221.
        if (it->second.owner.expired() || frame - it->second.lastUsed > 120) {
            glDeleteTextures(1, &it->second.id);
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform::gl
