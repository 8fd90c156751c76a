/*
 * Builds the text that --help shows. usage() joins three fixed blocks with two generated ones
 * between them: the colour modes, listed from the table of mode names, and the palettes, listed
 * from the palette table and wrapped to the line width. The pieces are joined without separators,
 * so each one before the last has to end its own line. Option texts start at column 23, counted
 * from 0, and the fixed blocks, modesHelp and palettesHelp must agree on that number for the
 * columns to line up.
 */
#include "cli/Usage.h"

#include "cli/Messages.h"
#include "cli/Options.h"

#include "picture/Palettes.h"

namespace cli {

namespace {

// What a colour mode shows, as --help says it after the mode's name; lines
// after the first are indented to the column of the options' text.
QString modeHelp(picture::Mode mode)
{
    // The texts returned here carry no indentation and no newline at the end, since modesHelp adds
    // both. Their first lines are kept shorter because the option column, the mode's name and a
    // colon come before them: a name of 8 letters puts the text at 23 + 8 + 2 = 33. There is no
    // default case, so a compiler that warns about unhandled enumerators can point out a mode that
    // has no text.
    switch (mode) {
    case picture::Mode::Mask:
        // Row 2 is 1 2 1: for M = 2 the two ends are in the foreground colour and the middle,
        // which 2 divides, in the background colour.
        return tr("foreground where M does not divide\n"
                  "C(n, k), background where it does.");
    case picture::Mode::Residues:
        // For M = 7 the formula gives 255 * (r - 1), so residues 1 to 6 fall on the six corners of
        // the wheel: red at 0, yellow at 255, green at 510, cyan at 765, blue at 1020 and magenta
        // at 1275. For M = 1531 the quotient is r - 1 itself, which uses each of the 1530
        // positions once; from M = 1532 on there are more nonzero residues than positions. The
        // formula is only text here, so a change to the colouring has to be carried over by hand.
        return tr("residue 0 in the background colour; residue\n"
                  "r >= 1 at position floor((r - 1) * 1530 / (M - 1)) of\n"
                  "the hue wheel, which runs from red #FF0000 through\n"
                  "yellow #FFFF00, green #00FF00, cyan #00FFFF, blue\n"
                  "#0000FF and magenta #FF00FF back towards red in six\n"
                  "legs of 255 steps (positions 0 to 1529). Every residue\n"
                  "has a colour of its own for M up to 1531 (so for every\n"
                  "M <= 256); beyond, the wheel is a ramp on which\n"
                  "neighbouring residues may share a colour.");
    case picture::Mode::Valuation:
        // C(4, 2) = 6 shows the carries: 2 + 2 in base 2 is 10 + 10 = 100, with one carry, and 2
        // divides 6 once. On the ramp, v = 3 lies halfway between the anchors at 2 (#2A788E) and 4
        // (#21918C). Red is 42 + (33 - 42) * 1 / 2 = 42 - 4 = 38, green 120 + 12 = 132 and blue
        // 142 - 1 = 141, which makes #26848D. The direction of rounding is spelt out because it
        // matters for falling channels: rounding down would make that red 37.
        return tr("the exponent v of the prime P in C(n, k)\n"
                  "(the carries when adding k and n - k in base P);\n"
                  "v = 0 in the foreground colour, v >= 1 on a ramp\n"
                  "through #31688E (v = 1), #2A788E (2), #21918C (4),\n"
                  "#22A884 (8), #44BF70 (16), #7AD151 (32) and #FDE725\n"
                  "(64 and above), linear in between: for a <= v < b,\n"
                  "anchors (a, A) and (b, B), each channel is\n"
                  "A + (B - A) * (v - a) / (b - a), the division\n"
                  "truncated towards zero.");
    }
    // Reached only for a value that none of the cases handles. modesHelp would then print the
    // mode's name and a colon with nothing after them.
    return {};
}

// --mode and the modes, in the order of picture::ModeNames.
QString modesHelp()
{
    // This literal is 23 characters long, spaces included, and so sets the column for the whole
    // list. It is not passed through tr(), so a translation cannot shift the column.
    const QString option = QStringLiteral("  --mode MODE          ");
    // Taken from the length of the option's text, so that later modes and continued lines stay
    // under the first mode if that text changes.
    const QString indent(option.size(), QLatin1Char(' '));
    // Read from a default-constructed Options, so the "(default)" mark follows the initialiser in
    // the struct and needs no edit here when that changes.
    const picture::Mode byDefault = Options().mode;
    QString text;
    // A mode added to the table appears in the help by itself, but it also needs a case in
    // modeHelp to have a description.
    for (const picture::ModeName &mode : picture::ModeNames) {
        // The text is empty only on the first pass, so the option's name stands before the first
        // mode and blanks of the same width before the others.
        text += text.isEmpty() ? option : indent;
        text += QLatin1String(mode.name);
        if (mode.mode == byDefault)
            text += tr(" (default)");
        text += QLatin1String(": ");
        // Each newline inside the description gets the indentation after it; the first line needs
        // none, as it follows the name. The replacement works in place on the temporary string
        // that modeHelp returned.
        text += modeHelp(mode.mode).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
        // Ends the description's last line, which modeHelp leaves open. After the last mode it
        // also keeps the next block of usage() from running on in the same line.
        text += QLatin1Char('\n');
    }
    return text;
}

// --palette and each palette of the table: what it colours and its
// source; then --classes.
QString palettesHelp()
{
    // Written as a number here, unlike in modesHelp. It has to match the indentation typed into
    // the fixed texts above and below the list.
    const QString indent(23, QLatin1Char(' '));
    // The introduction is wrapped by hand with its indentation inside the literal, so a
    // translation has to keep the leading spaces and the newline at the end. The palette entries
    // that follow are wrapped by the loop, since their length depends on the table.
    QString text = tr("  --palette NAME       The colours of residues, exponents or exact densities;\n"
                      "                       refused where it does not fit the mode or the\n"
                      "                       modulus. Palettes marked (safe) keep 8 classes at\n"
                      "                       least 10 apart (CIEDE2000) for protanopia,\n"
                      "                       deuteranopia and tritanopia (Machado et al. 2009):\n");
    for (const picture::Palette &p : picture::palettes()) {
        QString uses;
        // Residues are asked about first, and the kind of palette then decides the limit that is
        // mentioned: a prime modulus for Phase, at most 8 shown for Categorical, none for other
        // kinds. A palette that does not colour residues is listed for exponents and exact
        // densities.
        if (p.colours(picture::ColoursResidues))
            uses = p.kind == picture::PaletteKind::Phase ? tr("residues, prime M")
                   : p.kind == picture::PaletteKind::Categorical ? tr("residues, at most 8 shown")
                                                                 : tr("residues");
        else
            uses = tr("valuation; exact densities");
        // Wrapped to 79 columns, continued two columns in.
        const QStringList words = QStringLiteral("%1 (%2)%3: %4.")
                                      .arg(QLatin1String(p.name), uses,
                                           p.colourBlindSafe() ? tr(" (safe)") : QString(),
                                           QLatin1String(p.source))
                                      .split(QLatin1Char(' '));
        // Holds the line being filled, which starts as bare indentation. The tests below tell such
        // a line from one with words by trimming it, because its size is 23 from the start and not
        // 0.
        QString line = indent;
        // Greedy filling: each word goes on the current line if it fits, else it opens the next
        // one. The words are split only after the name, the uses and the source are put in, so the
        // wrapping sees the translated text at its real length.
        for (const QString &word : words) {
            // The 1 is the space before the word. A line of 70 characters takes a word of 8, as 70
            // + 1 + 8 = 79, while a word of 9 moves on. The second condition lets a word of any
            // length stand on a line that has none yet: an overlong word runs past the margin in
            // one piece, and no line of mere blanks is written before it.
            if (line.size() + 1 + word.size() > 79 && line.trimmed().size() > 0) {
                text += line + QLatin1Char('\n');
                // Continued lines start at column 25, which leaves 54 characters for words. The
                // two extra columns tell them from the first line of the next palette.
                line = indent + QStringLiteral("  ");
            } else if (!line.trimmed().isEmpty()) {
                // Only between two words. The first word follows the indentation directly, and a
                // word that has just been moved to a new line does not pass through this branch.
                line += QLatin1Char(' ');
            }
            line += word;
        }
        // The loop writes a line out only when the next word does not fit, so the last one is
        // still pending here. Without this step every entry would lose its end, and a short one
        // would vanish.
        text += line + QLatin1Char('\n');
    }
    // Begins with the indentation and no option name because it continues the entry of --palette
    // after the list; --classes then starts an entry of its own. It ends with a newline, as the
    // fixed block that follows in usage() opens with an empty line.
    text += tr("                       A ramp in mask mode needs --render exact and a prime\n"
               "                       or prime power M: the share of cells goes along it\n"
               "                       instead of from background to foreground.\n"
               "  --classes LIST       Residues and mask modes: only the residue classes in\n"
               "                       LIST are shown (\"1\", \"1,2\", \"0\"; qr or\n"
               "                       quadratic-residues: the nonzero squares, for a prime\n"
               "                       M); the others in the background colour, a chosen\n"
               "                       class 0 in the foreground colour. In mask mode, the\n"
               "                       chosen classes in the foreground colour.\n");
    return text;
}

} // namespace

// The text is put together anew at each call, so it follows the tables of modes and palettes. The
// last line has no newline, unlike the end of each piece before it.
QString usage()
{
    // Apart from the default mode, the defaults and limits here are typed in, among them the
    // colours, --cell 1, --step 1 and --frame-time 500, and have to be kept equal to the values in
    // Options. The formulas can be checked with small numbers. In the centred layout with B = 4,
    // the apex is at column 0 - 0 + 2 = 2, the middle of five. In a sweep, 25 frames per second
    // and 500 ms give 12.5 frames per modulus, rounded up to 13. No arg() is applied, so percent
    // signs stand as written.
    return tr(
        "Usage: Velmora [QT-OPTION...]      start the window (Qt's own options, such as\n"
        "                                   -platform NAME, -display NAME, -style NAME)\n"
        "       Velmora --export FILE --modulus M --rows A..B [OPTION...]\n"
        "       Velmora --export FILE --modulus M --view N,K@Z --size WxH [OPTION...]\n"
        "       Velmora --export FILE --animate sweep --moduli A..B [OPTION...]\n"
        "       Velmora --export FILE --animate flight --modulus M --to N,K@Z --seconds S\n"
        "               [OPTION...]\n"
        "       Velmora --stats --modulus M (--row N | --rows A..B | --view N,K@Z\n"
        "               --size WxH) [--stats-format text|csv|json]\n"
        "       Velmora --help | --version\n"
        "\n"
        "With --export, writes one picture of the triangle of binomial coefficients\n"
        "C(n, k) modulo M and exits, without a window and without a display. An option\n"
        "takes its value as the next argument or after '=' (--modulus 7 or --modulus=7),\n"
        "and is given at most once.\n"
        "\n"
        "  --export FILE        The file to write; its extension chooses the format:\n"
        "                       .png, .bmp or .svg. The name is taken byte for byte,\n"
        "                       whatever its encoding. The picture goes to a temporary\n"
        "                       file beside FILE, which replaces FILE only once it is\n"
        "                       complete. A regular file that is replaced keeps its\n"
        "                       mode; its owner and group are kept where you may set\n"
        "                       them (root may; other users keep the group where they\n"
        "                       belong to it, and the new file is theirs), and the\n"
        "                       set-user-ID and set-group-ID bits only where both are\n"
        "                       kept. A symbolic link to a file has that file replaced.\n"
        "                       Anything else (a folder, a FIFO, a device, a link to\n"
        "                       nothing, a loop of links) is never replaced, nor is a\n"
        "                       file written in an append-only folder (chattr +a). A\n"
        "                       failed or interrupted export (a full disk, a file size\n"
        "                       limit, Ctrl+C, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, or any\n"
        "                       other signal that ends the program) leaves FILE as it\n"
        "                       was and no temporary file.\n"
        "  --modulus M          The modulus: 2 to 1000000. Required.\n"
        "  --rows A..B          Rows n = A to B: 0 <= A <= B <= 1000000000000000000\n"
        "                       (10^18). Required. Row n is picture row n - A.\n"
        "  --columns C..D       Aligned layout: positions k = C to D, 0 <= C <= D <= B.\n"
        "                       Centred layout: columns C to D of the centred\n"
        "                       picture, 0 <= C <= D <= B. Default: 0..B.\n"
        "  --step S             Every S-th row (A, A + S, ... up to B) and every S-th\n"
        "                       column (C, C + S, ... up to D): a sampled picture.\n"
        "                       S from 1 to 10^18. Default: 1.\n"
        "  --layout LAYOUT      centred (default; also spelt centered): the main\n"
        "                       window's layout, B + 1 cells across; cell (n, k) is at\n"
        "                       column k - floor((n + 1) / 2) + floor((B + 1) / 2).\n"
        "                       aligned: D - C + 1 cells across; cell (n, k) is at\n"
        "                       column k - C.\n"
        "                       Places outside the triangle are in the --outside\n"
        "                       colour (by default the background).\n")
           + modesHelp()
           + tr(
        "  --prime P            The prime for --mode valuation (only with it).\n"
        "                       Default: the smallest prime factor of M.\n"
        "  --foreground COLOUR  #RRGGBB or RRGGBB. Default: #000000 (black).\n"
        "                       Used by mask and valuation.\n"
        "  --background COLOUR  #RRGGBB or RRGGBB. Default: #FFFFFF (white).\n"
        "  --outside COLOUR     The colour of places outside the triangle, #RRGGBB or\n"
        "                       RRGGBB. Default: the background colour. (The explorer\n"
        "                       uses #808080, or #C0C0C0 where the foreground or the\n"
        "                       background is within a contrast of 1.5 : 1 of it.)\n"
        "  --cell N             Each cell as an N x N square of pixels, N >= 1.\n"
        "                       Default: 1. Not with --view.\n")
           + palettesHelp()
           + tr(
        "\n"
        "  A view, as the explorer shows it (Copy as Command Line gives the command\n"
        "  that writes the view shown, byte for byte the file Export View writes):\n"
        "  --view N,K@Z         The point N, K at the middle of the picture, Z pixels\n"
        "                       per cell. N = n, K = k is the middle of cell (n, k);\n"
        "                       a fraction (1000+1/3, -2.25, 7/2) moves the point\n"
        "                       down (N) or right (K) by that part of a cell, K\n"
        "                       counted in row floor(N) of the centred layout. Z: a\n"
        "                       whole number (4), 1/S for S cells per pixel (1/1024),\n"
        "                       or any positive decimal or fraction (1.75, 7/4), from\n"
        "                       1/2^54 to 65536; @Z left out means 1. Each pixel\n"
        "                       shows the cell under its centre, or where it covers\n"
        "                       more than one cell, the mean of 4 x 4 of its cells,\n"
        "                       jittered: a sample row and column in each quarter\n"
        "                       of its cells each way, at a point that depends only\n"
        "                       on the pixel's first cell and the scale. Needs\n"
        "                       --size.\n"
        "  --size WxH           The picture's size in pixels, with --view.\n"
        "  --supersample N      With --view, where a pixel covers more than one cell:\n"
        "                       each pixel the mean of N x N cells (N = 1 to 4) at\n"
        "                       the points (i + 1/2) / N across and down its block,\n"
        "                       averaged as 8-bit sRGB values, rounded half up:\n"
        "                       a regular grid instead of the jittered samples.\n"
        "                       (A regular grid can meet only zero cells where a\n"
        "                       pixel covers a power of p cells, and show blank.)\n"
        "  --render sampled|exact\n"
        "                       With --view, where a pixel covers more than one cell:\n"
        "                       sampled (the default) as above, or exact: each cell\n"
        "                       belongs to the pixel that holds its centre, and the\n"
        "                       pixel shows them exactly. Mask mode, for a prime or\n"
        "                       a prime power m: background + (foreground -\n"
        "                       background) x the share of its cells m does not\n"
        "                       divide, each 8-bit channel rounded half up.\n"
        "                       Valuation mode: the ramp at the cells' exact mean\n"
        "                       exponent, between its whole values. Residues, and\n"
        "                       moduli of several primes in mask mode, stay sampled\n"
        "                       (estimated). Not with --supersample.\n"
        "  --contrast linear|log\n"
        "                       With --render exact: the share in proportion, or on\n"
        "                       a logarithmic scale from ((p + 1) / 2p)^2j to 1 (p^j\n"
        "                       the least power of p at least the cells a pixel is\n"
        "                       wide), where any share above 0 is at least 1/255 of\n"
        "                       the way. Default: log where a pixel covers more than\n"
        "                       p^2 cells, else linear.\n"
        "  --numbers            With --view: each cell's residue (the exponent, in\n"
        "                       valuation mode) written in cells of 12 pixels or more\n"
        "                       where it fits, in Liberation Sans, zeros in a quieter\n"
        "                       tone; in SVG files as text.\n"
        "  --no-zeros           With --numbers: zeros not written.\n"
        "  --multiple M         With --view: each pixel as an M x M square. Default: 1.\n"
        "\n"
        "  Animations (--export FILE.mp4, .webm or .gif), every frame the picture of\n"
        "  its view as --view writes it (so with --mode, the colours, --outside,\n"
        "  --supersample and --numbers):\n"
        "  --animate sweep      The modulus steps through --moduli, one modulus per\n"
        "                       frame time, written large in the top left corner\n"
        "                       (\"mod M\", white on dark grey) unless --no-label. Each\n"
        "                       modulus is shown for F x T / 1000 frames (--fps F,\n"
        "                       --frame-time T), rounded to whole frames (halves up),\n"
        "                       at least 1, so the file lasts about as many frame\n"
        "                       times as there are moduli.\n"
        "  --moduli A..B        The moduli, 2 <= A <= B <= 1000000.\n"
        "  --select KIND        all (default), primes, prime-powers (p^e, e >= 1, the\n"
        "                       primes among them), composites (every modulus that is\n"
        "                       not prime) or square-free (no square of a prime\n"
        "                       divides it).\n"
        "  --frame-time T       Milliseconds per modulus, 16 to 5000. Default: 500.\n"
        "  --view N,K@Z         The view, kept at every modulus. Default: rows 0 to\n"
        "                       255 fitted to the size, the apex at the top middle.\n"
        "  --rows-follow J      Instead of --view: at each modulus M, rows 0 to\n"
        "                       M^J - 1 (at most 10^18) fitted the same way; J = 1, 2\n"
        "                       or 3.\n"
        "  --no-label           No modulus in the corner.\n"
        "  --animate flight     Zooms and pans from one view to another along the\n"
        "                       smooth path of van Wijk and Nuij (rho = sqrt 2): far\n"
        "                       apart, it zooms out, pans and zooms back in. Frame i\n"
        "                       of N shows the point i / (N - 1) of the path, at the\n"
        "                       nearest scale p/q with p <= 64 below one pixel per\n"
        "                       cell (a fine fraction above); the first and last\n"
        "                       frames are the two views exactly.\n"
        "  --from N,K@Z         The first view. Default: rows 0 to 255 fitted.\n"
        "  --to N,K@Z           The last view. Required.\n"
        "  --seconds S          The flight's duration, 0.001 to 600 seconds (at most\n"
        "                       three decimals): S x F frames, rounded to whole frames\n"
        "                       (halves up), at least 2. Required.\n"
        "  --size WxH           Up to 3840x2160. Default: 640x480. MP4 and WebM round\n"
        "                       both sides down to even numbers.\n"
        "  --fps F              Frames per second: MP4 and WebM 1 to 120 (default 30),\n"
        "                       GIF 10, 20, 25 or 50 (default 25).\n"
        "  --chroma 444|420     MP4 and WebM: how colour is stored. 420, the default\n"
        "                       for both, plays everywhere, but each 2x2 block of\n"
        "                       pixels shares one colour, so residue colours fringe\n"
        "                       where they meet. 444 keeps every pixel's colour\n"
        "                       (H.264 High 4:4:4 Predictive, VP9 profile 1): pick it\n"
        "                       for residue colours; fewer players play it (most\n"
        "                       hardware decoders and Safari do not). Not for GIF.\n"
        "  The formats: MP4 is H.264 (x264, preset veryfast, constant quality CRF 18;\n"
        "  at 4:4:4 CRF 12 without adaptive quantisation, psycho-visual tuning and\n"
        "  deblocking, which blur flat colours), WebM is VP9 (libvpx, real-time speed\n"
        "  8, CRF 24), both converted to and tagged as BT.709 limited range, so at\n"
        "  4:2:0 one-pixel detail of colour is softened (black and white keep it\n"
        "  best). GIF frames with at most 256 colours are exact; a frame with more is\n"
        "  reduced to 256 colours chosen for it by median cut (FFmpeg's palettegen),\n"
        "  each pixel the nearest of them (paletteuse), without dithering. GIF loops\n"
        "  forever.\n"
        "  Memory: the encoders keep several frames at once, so an animation needs\n"
        "  more than a still picture: at 3840x2160 about 550 MB (MP4), 740 MB (WebM)\n"
        "  or 150 MB (GIF); at 1920x1080 about 200, 240 and 80 MB; at 1280x720 about\n"
        "  120, 150 and 60 MB. With --chroma 444, MP4 and WebM alike about 1000 MB at\n"
        "  3840x2160, 340 MB at 1920x1080 and 210 MB at 1280x720.\n"
        "\n"
        "  Counts (--stats, not with --export): how many cells M does not divide, exact\n"
        "  at any depth, printed on standard output with each one's share of the cells.\n"
        "  --stats              Count instead of writing a picture.\n"
        "  --row N              Row n = N, 0 <= N <= 10^18; for a prime power p^e\n"
        "                       also the cells with each exponent of p, for a prime the\n"
        "                       cells with each residue (those that occur).\n"
        "  --rows A..B          Rows A to B, with --columns and --layout as for\n"
        "                       --export (the cells of that picture); whole rows also\n"
        "                       give every exponent of p (others those below e) and,\n"
        "                       for a prime below 32768, each residue.\n"
        "  --view N,K@Z --size WxH  The cells whose centres lie in that picture.\n"
        "  --stats-format FORMAT  text (default; digits in groups of three), csv\n"
        "                       (columns quantity,value,share) or json (counts as\n"
        "                       decimal strings). Shares are rounded exactly to 12\n"
        "                       decimals. For M with two or more primes, counts are\n"
        "                       exact for regions up to 2^26 cells or where one prime\n"
        "                       power alone leaves cells; otherwise estimated from\n"
        "                       samples, with a 95 % interval (low, high). Every\n"
        "                       format says which: exact or estimated. Exit status 0\n"
        "                       once printed, 2 when an option is refused.\n"
        "\n"
        "  --progress           Show the progress bar even where standard error is not\n"
        "                       a terminal, from the start of the export; there the\n"
        "                       bar ends complete, its line ended.\n"
        "  --quiet              Show no progress bar; errors are still reported.\n"
        "  --help               Show this text and exit.\n"
        "  --version            Show the program's version and exit.\n"
        "\n"
        "Progress: on a terminal, an export that takes more than a second shows a\n"
        "progress bar on standard error, with the part done and the time left; it is\n"
        "erased at the end, and when Ctrl+C or another signal ends the export.\n"
        "\n"
        "Limits: a picture is at most 65536 x 65536 pixels (cells across and down\n"
        "times N), and a BMP file less than 4 GiB (up to 16 colours any picture, up to\n"
        "256 colours 65536 x 65535 pixels, more colours about 37800 x 37800). An SVG\n"
        "file holds one element per run of equal cells in a row, at most 4000000 of\n"
        "them, besides one for the background. The picture is made and written a strip\n"
        "of rows at a time, so memory does not grow with its size: a still picture\n"
        "takes at most about 300 MB (animations: see Memory above).\n"
        "\n"
        "Exit status: 0 when the picture or animation is written; 1 when the file\n"
        "cannot be written (an existing file then stays as it was; the message names\n"
        "the file and the reason) or the help cannot be shown; 2 when an option is\n"
        "refused (no file is written).\n"
        "\n"
        "Examples:\n"
        "  Velmora --export sierpinski.png --modulus 2 --rows 0..1023 --cell 2\n"
        "  Velmora --export deep.bmp --modulus 999 --rows 1000000000000..1000000000999 \\\n"
        "          --layout aligned --columns 0..999 --mode residues\n"
        "  Velmora --export primes.gif --animate sweep --moduli 2..50 --select primes \\\n"
        "          --rows-follow 2 --size 480x360 --fps 10\n"
        "  Velmora --export deep.mp4 --animate flight --modulus 2 \\\n"
        "          --to 1000000000000000000,500000000000000000 --seconds 10 \\\n"
        "          --size 1280x720");
}

} // namespace cli
