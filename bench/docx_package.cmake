set(QEL_BENCH_LIBS qel_format_word)
