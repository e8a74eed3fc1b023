# The chart of one `make bench` run: for every case with a target, how much
# of its target the add-on uses (ratio / target, or target / ratio for
# throughput), on a log scale; 1 is on the target, left of it is met.
#   gnuplot -e "csv='out/bench/results.csv'; png='out/bench/ratios.png'" bench/chart.gp
set datafile separator comma
data = sprintf("< awk -F, 'NR > 1 && $9 != \"\"' '%s'", csv)
stats data using 0 nooutput
rows = STATS_records

set terminal pngcairo size 1200, 160 + 22 * rows font "DejaVu Sans,9"
set output png
set title "add-on against in-process librsvg (warm buffer) or memcpy: share of the target used"
set logscale x
set xrange [0.1:*]
set yrange [rows - 0.5:-0.5]
set ytics nomirror scale 0
set grid xtics
set xlabel "ratio / target (throughput: target / ratio); 1 = on the target"
set arrow from 1, graph 0 to 1, graph 1 nohead lw 2 lc rgb "#1a202c"
set key off
set style fill solid 0.8 noborder

colour(verdict) = verdict eq "met" ? 0x2f855a : 0xc53030
plot data using (sqrt(0.1 * $9)):0:(0.1):9:($0 - 0.35):($0 + 0.35):(colour(strcol(8))):ytic(1) \
       with boxxyerror lc rgb variable, \
     data using 9:0:(sprintf(" %.2f (%s)", $6, strcol(7))) with labels left font ",8"
