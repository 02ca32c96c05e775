# stats::mantelhaen.test on each item's tables: Rscript mh.R FOLDER reads FOLDER/mh.csv
# (item, a, b, c, d: reference right and wrong, focal right and wrong, a stratum a line) and
# writes FOLDER/mh_out.csv.
dir <- commandArgs(trailingOnly = TRUE)[1]
t <- read.csv(file.path(dir, "mh.csv"))
out <- do.call(rbind, lapply(split(t, t$item), function(s) {
  tab <- array(t(as.matrix(s[, c("a", "c", "b", "d")])), dim = c(2, 2, nrow(s)))
  m <- mantelhaen.test(tab, correct = TRUE)
  data.frame(item = s$item[1], chi2 = unname(m$statistic), p = m$p.value,
             alpha = unname(m$estimate),
             se_log = (log(m$conf.int[2]) - log(m$conf.int[1])) / (2 * qnorm(0.975)))
}))
write.csv(out, file.path(dir, "mh_out.csv"), row.names = FALSE)
