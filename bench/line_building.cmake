set(QEL_BENCH_LIBS qel_pdf qel_layout)
