# Sourced by the terminal checks: the cells of a tmux screen with their colours.

# One line per cell of a capture-pane -e screen:
#   ROW COLUMN FOREGROUND BACKGROUND CHARACTER
# in the PC's colour numbers (foreground 0..15, bright by bold or the 90s
# codes; background 0..7), "_" for a blank. tmux carries the colours over
# from one line to the next, so they are only reset by the codes.
screen_cells() {
    LC_ALL=C awk '
    function reset() { fg = 7; bg = 0; bold = 0 }
    BEGIN { split("0 4 2 6 1 5 3 7", pc, " "); reset(); row = 0 }
    {
        line = $0; column = 0; n = length(line); i = 1
        while (i <= n) {
            c = substr(line, i, 1)
            if (c == "\033" && substr(line, i + 1, 1) == "[") {
                j = i + 2; params = ""
                while (j <= n && substr(line, j, 1) ~ /[0-9;:]/) { params = params substr(line, j, 1); j++ }
                if (substr(line, j, 1) == "m") {
                    if (params == "") params = "0"
                    k = split(params, p, ";")
                    for (m = 1; m <= k; m++) {
                        v = p[m] + 0
                        if (v == 0) reset()
                        else if (v == 1) bold = 1
                        else if (v == 22) bold = 0
                        else if (v >= 30 && v <= 37) fg = pc[v - 29]
                        else if (v == 39) fg = 7
                        else if (v >= 40 && v <= 47) bg = pc[v - 39]
                        else if (v == 49) bg = 0
                        else if (v >= 90 && v <= 97) fg = pc[v - 89] + 8
                        else if (v >= 100 && v <= 107) bg = pc[v - 99]
                        else if ((v == 38 || v == 48) && p[m + 1] == 5) {
                            x = p[m + 2] + 0; m += 2
                            if (x < 8) x = pc[x + 1]; else if (x < 16) x = pc[x - 7] + 8
                            if (v == 38) fg = x; else bg = x % 8
                        }
                    }
                }
                i = j + 1; continue
            }
            # A UTF-8 continuation byte belongs to the cell before it.
            if (c >= "\200" && c < "\300") { cell = cell c; i++; continue }
            flush()
            shown = fg; if (bold && fg < 8) shown = fg + 8
            cell = sprintf("%d %d %d %d %s", row, column, shown, bg, (c == " " ? "_" : c))
            column++; i++
        }
        flush()
        row++
    }
    function flush() { if (cell != "") print cell; cell = "" }'
}
