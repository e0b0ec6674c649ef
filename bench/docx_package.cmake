set(QEL_BENCH_LIBS qel_conversion)
