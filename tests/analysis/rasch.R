# The Rasch figures of eRm for a response matrix: Rscript rasch.R FOLDER
# reads FOLDER/x.csv (0, 1 or NA; no header) and writes FOLDER/rasch_items.csv and
# FOLDER/rasch_lr.csv.
suppressMessages(library(eRm))
dir <- commandArgs(trailingOnly = TRUE)[1]
x <- as.matrix(read.csv(file.path(dir, "x.csv"), header = FALSE))
m <- RM(x, sum0 = TRUE)
fit <- itemfit(person.parameter(m))
# eRm's beta is an easiness: the difficulty is its negative.
write.csv(data.frame(b = -m$betapar, se = m$se.beta, outfit = fit$i.outfitMSQ,
                     infit = fit$i.infitMSQ, outfit_z = fit$i.outfitZ, infit_z = fit$i.infitZ),
          file.path(dir, "rasch_items.csv"), row.names = FALSE)
lr <- LRtest(m, splitcr = "median", se = FALSE)
write.csv(data.frame(loglik = m$loglik, lr = lr$LR, df = lr$df, p = lr$pvalue),
          file.path(dir, "rasch_lr.csv"), row.names = FALSE)
