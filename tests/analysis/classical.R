# The classical figures of psych and psychometric for complete 0/1 data: Rscript classical.R
# FOLDER reads FOLDER/x.csv and writes FOLDER/classical_items.csv and FOLDER/classical.csv.
suppressMessages({library(psych); library(psychometric)})
dir <- commandArgs(trailingOnly = TRUE)[1]
x <- read.csv(file.path(dir, "x.csv"), header = FALSE)
a <- psych::alpha(x, check.keys = FALSE, warnings = FALSE)
write.csv(data.frame(p = a$item.stats$mean, r_drop = a$item.stats$r.drop,
                     alpha_drop = a$alpha.drop$raw_alpha),
          file.path(dir, "classical_items.csv"), row.names = FALSE)
total <- rowSums(x)
k <- ncol(x)
ci <- alpha.CI(a$total$raw_alpha, k, nrow(x), level = 0.95)
t41 <- CI.tscore(41, mean(total), sd(total), a$total$raw_alpha, level = 0.95)
write.csv(data.frame(kr20 = a$total$raw_alpha, lo = ci$LCL, hi = ci$UCL,
                     sem = SE.Meas(sd(total), a$total$raw_alpha),
                     true41 = t41$T.Score, true41_lo = t41$LCL, true41_hi = t41$UCL),
          file.path(dir, "classical.csv"), row.names = FALSE)
