// How talkative the statistics store and the time tracker are: Debug writes their "[ProtoData]"
// and "[ProtoTime]" lines, Release writes none.
#pragma once

namespace Orn::GameEventProto {

enum class LogLevel { Debug = 0, Release = 1 };

}  // namespace Orn::GameEventProto
