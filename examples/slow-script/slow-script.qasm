; A movie whose script takes longer than its one-second time limit: the player asks
; whether to let it keep running. Answered yes, it finishes and reports it; answered no,
; it is stopped and the rest of its frame does not run. Then a link to a help page opens
; in the browser.
movie version=8 rect=0,4000,0,3000 rate=12
; It may reach the network (a help page in the browser) though it is played from a file.
attributes 1
limits 256 1
background #FFFFFF

script
  push "busy for two seconds"
  TraceValue
  push "start"
  ElapsedMs
  VarWrite
  busy:
  ElapsedMs
  push "start"
  VarRead
  NumSubtract
  push 2500
  NumLess
  BranchIf busy
  push "done"
  TraceValue
end
frame
script
  UrlRequest "https://example.invalid/help" "_blank"
  ClipStop
end
frame
