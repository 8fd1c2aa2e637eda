; A news article in a bordered HTML field, styled by a style sheet loaded from beside the
; movie, as authors lay out text: a headline and byline of the sheet's own tags, paragraphs,
; links and an editor's note picked by class, and a drawing of the bridge from the library
; that the text flows around. Once the sheet has loaded, the article is shown, its links
; are read back from the text's formats, and the field scrolls down a line each frame until
; it reaches the bottom. A link under the pointer takes the sheet's hover colour.
movie version=8 rect=0,8000,0,6000 rate=12
background #EDEAE2
; The drawing of a footbridge the article shows beside its third paragraph: the library
; symbol "bridge".
shape 10 form=1 bounds=0,1600,0,1000
  fill solid #9CC3E6
  fill solid #7A5230
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 1000
  edge -1600 0
  edge 0 -1000
  style move=0,500 fill0=2
  edge 1600 0
  edge 0 120
  edge -1600 0
  edge 0 -120
end
sprite 11
  place2 1 id=10
  frame
end
export 11 bridge
edittext 1 bounds=0,7200,0,4400 readonly multiline wordwrap html border background noselect text=""
place2 1 id=1 name=article translate=400,800
script
  push "body"
  push "<headline>Three bridges for the valley</headline><p><byline>From the river desk</byline></p>"
  push "<p>The council voted on Tuesday to build three footbridges over the river, the first new crossings in forty years. Work on the mill bridge starts in spring.</p>"
  ValueAdd
  push "<p>Residents asked for crossings near the school and the market. The plans and the public hearings are listed on the <a href=\"http://example.org/bridges\">council pages</a>.</p>"
  ValueAdd
  push "<p><img src=\"bridge\" width=\"80\" height=\"50\" align=\"right\" hspace=\"6\" vspace=\"4\">The bridges will be built in timber and steel. Each will carry bicycles as well as walkers, and the one by the market will be lit at night.</p>"
  ValueAdd
  push "<p>Boats keep their passage under all three spans during the works; the river office will <a href=\"http://example.org/river\">post closures</a> a week ahead.</p>"
  ValueAdd
  push "<p class=\"note\">Corrected: an earlier version gave the wrong year for the last new crossing.</p>"
  ValueAdd
  VarWrite
  push "css" 0 "TextField"
  VarRead
  push "StyleSheet"
  MethodConstruct
  VarWrite
  push "css"
  VarRead
  push "onLoad"
  FuncDefine "" "ok"
    push "style sheet loaded: "
    push "ok"
    VarRead
    ValueAdd
    TraceValue
    push "styles: " 0 "this"
    VarRead
    push "getStyleNames"
    MethodCall
    ValueAdd
    TraceValue
    push "article"
    VarRead
    push "styleSheet" "this"
    VarRead
    MemberWrite
    push "article"
    VarRead
    push "htmlText" "body"
    VarRead
    MemberWrite
    push "characters "
    push "article"
    VarRead
    push "length"
    MemberRead
    ValueAdd
    push ", lines to scroll "
    ValueAdd
    push "article"
    VarRead
    push "maxscroll"
    MemberRead
    push 1
    NumSubtract
    ValueAdd
    TraceValue
    ; Each link's address, read from the format of its first character.
    push "list" "post closures" "council pages" 2
    ArrayBuild
    LocalWrite
    push "i" 0
    LocalWrite
    links:
    push "i"
    VarRead
    push "list"
    VarRead
    push "length"
    MemberRead
    ValueLess
    BoolNot
    BranchIf linked
    push "at" "list"
    VarRead
    push "i"
    VarRead
    MemberRead
    push 1 "article"
    VarRead
    push "text"
    MemberRead
    push "indexOf"
    MethodCall
    LocalWrite
    push "list"
    VarRead
    push "i"
    VarRead
    MemberRead
    push " -> "
    ValueAdd
    push "at"
    VarRead
    push 1 "article"
    VarRead
    push "getTextFormat"
    MethodCall
    push "url"
    MemberRead
    ValueAdd
    TraceValue
    push "i" "i"
    VarRead
    Inc
    LocalWrite
    Branch links
    linked:
    push "_root"
    VarRead
    push "onEnterFrame"
    FuncDefine ""
      push "article"
      VarRead
      push "scroll"
      MemberRead
      push "article"
      VarRead
      push "maxscroll"
      MemberRead
      ValueLess
      BoolNot
      BranchIf bottom
      push "article"
      VarRead
      push "scroll"
      push "article"
      VarRead
      push "scroll"
      MemberRead
      Inc
      MemberWrite
      push "scrolled to line "
      push "article"
      VarRead
      push "scroll"
      MemberRead
      ValueAdd
      push ", showing to line "
      ValueAdd
      push "article"
      VarRead
      push "bottomScroll"
      MemberRead
      ValueAdd
      TraceValue
      FuncReturn
      bottom:
      push "the end of the article"
      TraceValue
      push "this"
      VarRead
      push "onEnterFrame"
      MemberDelete
      Discard
    end
    MemberWrite
  end
  MemberWrite
  push "article.css" 1 "css"
  VarRead
  push "load"
  MethodCall
  Discard
end
frame
script
  ClipStop
end
