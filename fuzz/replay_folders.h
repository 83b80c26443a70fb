#pragma once
// Where a replay test finds its target's inputs: its seed corpus and its kept findings. Each
// replay executable's build defines them, so that the replay test itself is compiled once for all
// targets.

extern const char* const kReplayCorpus;
extern const char* const kReplayRegressions;
