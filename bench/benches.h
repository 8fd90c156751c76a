#ifndef BENCHES_H
#define BENCHES_H

// The benchmark's parts beyond the main window's screen copies; each prints
// its own figures. They run after the screen-copy figures, in the same
// application object.

// The residue core: explorer-sized frames and the closed form per cell.
void runResidueBench();

// The explorer window: the longest gap in its event loop while it is panned
// and zoomed far down the triangle.
void runExplorerBench();

// The animation encoder alone: 300 frames of 1920x1080 to MP4 from a zoom
// of the triangle mod 2 made on the spot.
void benchAnimationEncode();

// Motion: the median frame of a sweep through the moduli 2 to 1000 at 1920x1080
// near row 10^18, and a 300-frame flight from the apex to row 10^18 written
// to MP4, and the sweep video's lines below. velmora_bench --motion runs
// only these.
void runMotionBench();

// A sweep through the moduli 2 to 301 in residue colours at 1920x1080 to
// MP4, 4:4:4 and 4:2:0, with where the processor time goes. velmora_bench
// --sweep-video runs only these.
void runSweepVideoBench();

// Long exports from the command line: 16384 x 16384 pictures as PNG and as
// BMP, their times and the largest memory of an export. Needs no display:
// velmora_bench --export runs only these.
void runExportBench();

// The counting engine: a row's residues for modulus 999983 and the
// exponents of 2 over the first 10^18 rows. velmora_bench --count runs only
// these, without a display.
void runCountBench();

// The exact density of every pixel of a 1920x1080 frame near row 10^18 at
// 2^40 cells a pixel, for the moduli 2, 999983 and 2^19. velmora_bench
// --density runs only these, without a display.
void runDensityBench();

#endif
