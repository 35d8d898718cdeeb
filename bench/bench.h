// The benchmark runs each measurement of the real game in a child process of
// its own, so that every figure starts from a fresh SDL with the video driver
// and hints chosen for it. A child reports its figures as "= name value" lines
// and everything else it prints is detail for the reader.
#pragma once

namespace bench {

enum class Scene { start, rally, result };

// The child modes, run as `vantu_bench MODE ARGS...`; each returns the exit
// status. A size of 0 leaves the window at 800x600.
int frames_mode(int cycles, int block, int w, int h);       // frame costs against the floor M0
int pacing_mode(double seconds, Scene scene, int w, int h); // the real limiter, then a stall
int memory_mode(long frames);                               // resident size over many frames
int path_mode();                                            // only which framebuffer path SDL took

} // namespace bench
