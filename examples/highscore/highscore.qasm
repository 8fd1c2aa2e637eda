; A game that keeps its high score between runs in a local shared object. Each run plays
; one round worth 100 points more than the best score so far, shows the score, and keeps
; a new best with flush().
movie version=8 rect=0,4000,0,2000 rate=12
background #203040

edittext 1 bounds=0,3600,0,600 readonly noselect color=#FFE060FF var=scoreText text=""

place2 1 id=1 translate=200,700

script
  push "so" "highscore" 1 "SharedObject"
  VarRead
  push "getLocal"
  MethodCall
  VarWrite
  push "best" "so"
  VarRead
  push "data"
  MemberRead
  push "best"
  MemberRead
  VarWrite
  push "best"
  VarRead
  push undefined
  StrictEqual
  BranchIf fresh
  push "high score " "best"
  VarRead
  ValueAdd
  TraceValue
  Branch play
  fresh:
  push "no high score yet"
  TraceValue
  push "best" 0
  VarWrite
  play:
  ; This round's score.
  push "score" "best"
  VarRead
  push 100
  ValueAdd
  VarWrite
  push "score " "score"
  VarRead
  ValueAdd
  TraceValue
  push "scoreText" "Score " "score"
  VarRead
  ValueAdd
  VarWrite
  push "score"
  VarRead
  push "best"
  VarRead
  ValueGreater
  BranchIf keep
  Branch end
  keep:
  push "so"
  VarRead
  push "data"
  MemberRead
  push "best" "score"
  VarRead
  MemberWrite
  push "new high score " "score"
  VarRead
  ValueAdd
  TraceValue
  push "flush " 0 "so"
  VarRead
  push "flush"
  MethodCall
  ValueAdd
  TraceValue
  end:
  ClipStop
end
frame
