// GL programs built from named GLSL ES 3.00 sources, and the GL error check. A shader that fails
// to compile or link, or a GL error, raises GlError naming the shader or the step, so a broken
// driver or source shows up as a message instead of a black window.
#pragma once

#include <GLES3/gl3.h>

#include <stdexcept>
#include <string>

namespace platform::gl {

class GlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws GlError("GL error 0x0502 (GL_INVALID_OPERATION) after <where>") when GL reports one.
void CheckGlError(const char* where);

class ShaderProgram {
  public:
    ShaderProgram() = default;
    // Compiles and links; on failure throws GlError with the shader's name, the stage and the
    // driver's log.
    ShaderProgram(std::string name, const char* vertexSource, const char* fragmentSource);
    ~ShaderProgram();
    ShaderProgram(ShaderProgram&& o) noexcept;
    ShaderProgram& operator=(ShaderProgram&& o) noexcept;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    GLuint id() const { return _program; }
    const std::string& name() const { return _name; }
    GLint Uniform(const char* uniformName) const {
        return glGetUniformLocation(_program, uniformName);
    }
    void Use() const { glUseProgram(_program); }

  private:
    std::string _name;
    GLuint _program = 0;
};

}  // namespace platform::gl
