# Warm's weighted likelihood estimate as a root of its own equation, by uniroot, at every
# raw score: Rscript warm.R FOLDER reads FOLDER/b.csv (the difficulties, one a line) and
# writes FOLDER/warm_out.csv.
dir <- commandArgs(trailingOnly = TRUE)[1]
b <- read.csv(file.path(dir, "b.csv"), header = FALSE)[[1]]
equation <- function(theta, r) {
  p <- plogis(theta - b)
  i <- sum(p * (1 - p))
  j <- sum(p * (1 - p) * (1 - 2 * p))
  r - sum(p) + j / (2 * i)
}
theta <- sapply(0:length(b), function(r)
  uniroot(equation, c(-20, 20), r = r, tol = 1e-13)$root)
write.csv(data.frame(score = 0:length(b), theta = theta), file.path(dir, "warm_out.csv"),
          row.names = FALSE)
