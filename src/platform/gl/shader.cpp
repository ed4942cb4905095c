// Shader compilation with readable failures.
#include "platform/gl/shader.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace platform::gl {
namespace {

// Builds linked GL programs from pairs of GLSL sources and turns GL failures into GlError
// exceptions. The ShaderProgram constructor sends both stages through Compile, then links them; on
// a failure the driver's log is read through InfoLog before the object holding it is deleted. A
// linked program has one owning ShaderProgram at a time, and id 0 means it owns none.
const char* ErrorName(GLenum e) {
    switch (e) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        default:
            return "unknown";
    }
}

std::string InfoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // Keeps at least one zero byte, so a reported length of 0 or 1 still yields a valid empty
    // string.
    std::vector<char> log(static_cast<size_t>(length > 1 ? length : 1), '\0');
    if (program)
        glGetProgramInfoLog(object, length, nullptr, log.data());
    else
        glGetShaderInfoLog(object, length, nullptr, log.data());
    return std::string(log.data());
}

GLuint Compile(const std::string& name, GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        const std::string log = InfoLog(shader, false);
        glDeleteShader(shader);
        throw GlError("shader '" + name + "' (" +
                      (stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                      " stage) failed to compile: " + log);
    }
    return shader;
}

}  // namespace

void CheckGlError(const char* where) {
    // Reading an error clears it; it may come from an earlier GL call than the step named in
    // `where`.
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", e);
    throw GlError(std::string("GL error ") + code + " (" + ErrorName(e) + ") after " + where);
}

ShaderProgram::ShaderProgram(std::string name, const char* vertexSource, const char* fragmentSource)
    : _name(std::move(name)) {
    const GLuint vs = Compile(_name, GL_VERTEX_SHADER, vertexSource);
    GLuint fs = 0;
    try {
        fs = Compile(_name, GL_FRAGMENT_SHADER, fragmentSource);
    } catch (...) {
        // The vertex shader is still a bare id here, so nothing else would free it.
        glDeleteShader(vs);
        throw;
    }
    _program = glCreateProgram();
    glAttachShader(_program, vs);
    glAttachShader(_program, fs);
    glLinkProgram(_program);
    // An attached shader is only marked for deletion and goes away with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &ok);
    if (!ok) {
        const std::string log = InfoLog(_program, true);
        // The destructor does not run for a constructor that throws, so the program is deleted
        // here.
        glDeleteProgram(_program);
        _program = 0;
        throw GlError("shader '" + _name + "' failed to link: " + log);
    }
}

ShaderProgram::~ShaderProgram() {
    if (_program) glDeleteProgram(_program);
}

// The source is left with id 0, so its destructor deletes nothing.
ShaderProgram::ShaderProgram(ShaderProgram&& o) noexcept
    : _name(std::move(o._name)), _program(std::exchange(o._program, 0)) {}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& o) noexcept {
    if (this != &o) {
        if (_program) glDeleteProgram(_program);
        _name = std::move(o._name);
        _program = std::exchange(o._program, 0);
    }
    return *this;
}

}  // namespace platform::gl
