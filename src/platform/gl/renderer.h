// The GLES3 renderer: draws the render model (meshes with their sub-mesh materials, baked
// skinned rigs, trails, particle effects) under one directional light with sky and ground
// ambient, the sun's shadow map (or blob shadows), flat low-poly shading in linear light
// tone-mapped to sRGB, distance fog and a sky gradient, from every enabled camera; objects sharing
// a mesh, a sub-mesh and textures go out as one instanced draw. It reads the scene and writes
// nothing back. Needs a current GL ES 3 context (GameWindow makes one).
#pragma once

#include <memory>

#include "platform/image.h"
#include "platform/loop.h"

namespace platform::gl {

struct FrameStats {
    int drawCalls = 0;  // glDraw* calls of the last frame
    int instances = 0;  // mesh instances drawn
    int culled = 0;     // renderers outside every camera's view
    int cameras = 0;
    int shadowDrawCalls = 0;  // of drawCalls, those drawing the sun's shadow map
    int shadowCasters = 0;    // instances drawn into it
};

class GlRenderer : public EngineService {
  public:
    GlRenderer();
    ~GlRenderer() override;

    // Compiles the shaders and creates the buffers on the current context. Throws GlError naming
    // the shader that failed.
    void Init();
    bool ready() const;
    // The size of the framebuffer drawn to, in pixels.
    void SetViewport(int width, int height);
    int width() const;
    int height() const;

    // Phase 6 of the frame: the 3D view of the live engine into the bound framebuffer.
    void OnRender() override;
    // The interface on top, once the frame's immediate-mode labels are recorded.
    void OnEndOfFrame() override;
    // Draws the live engine's scene now (OnRender does it inside the frame).
    void Render(Engine& engine);
    // Draws every canvas and the immediate-mode labels over it (OnEndOfFrame does it).
    void RenderInterface(Engine& engine);
    // Off: frames show the 3D view alone (pictures of the world under the interface).
    void SetInterfaceShown(bool shown);

    const FrameStats& stats() const;
    // The bound framebuffer's pixels, bottom row first.
    Texture2D ReadPixels() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace platform::gl
