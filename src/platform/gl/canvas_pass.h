// The interface on top of the 3D view: every canvas and the immediate-mode labels, as the
// canvas model lays them out (triangles in screen pixels, back to front, one batch per texture),
// alpha-blended without depth. Font atlases and sprites are uploaded once and kept while used.
#pragma once

#include <memory>

#include "platform/loop.h"

namespace platform::gl {

class CanvasPass {
  public:
    CanvasPass();
    ~CanvasPass();
    // Builds the shader and buffers on the current context; throws GlError naming the shader.
    void Init();
    // Draws the live engine's interface over the bound framebuffer of `width` x `height` pixels.
    // Returns the number of draw calls.
    int Draw(Engine& engine, int width, int height);

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace platform::gl
