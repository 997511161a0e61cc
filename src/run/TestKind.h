#pragma once
// Which of the two tests a run runs: the window's radio group, the
// companion's command, the summary's "test".

enum class TTest { Echo, Pairs };
